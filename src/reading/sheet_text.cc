#include "reading/sheet_text.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(THORNKEEPER_WIDE_TARGET)
#include <immintrin.h>
#endif

#include "reading/chunk_steps.h"
#include "reading/chunk_tables.h"
#include "reading/descramble.h"
#include "reading/scramble.h"

namespace tk {
namespace {

constexpr int kLineEndLane = 256;  // the text of a line end in the lane table
constexpr int kFollowLane = 257;   // the empty text of a follow byte

ByteVector loadBytes(const void* from) {
  ByteVector bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  return bytes;
}

void storeBytes(void* to, ByteVector bytes) { std::memcpy(to, &bytes, sizeof bytes); }

// Codes 32 to 126, the ones that are their own text in every style.
unsigned plainLanes(ByteVector codes) {
  return laneBits((codes - 32) <= 94);  // below 32 wraps round
}

// The offset of byte `n` of a line, from 0.
std::uint8_t offsetOfByte(int n) { return static_cast<std::uint8_t>(kScrambleOffsets[n % 3]); }

int mod3(int n) { return n % 3; }

// At least four bits set.
bool atLeastFour(unsigned bits) {
  bits &= bits - 1;
  bits &= bits - 1;
  bits &= bits - 1;
  return bits != 0;
}

// Writes sixteen lanes' texts from the lane table, indexed by low and high
// bytes; gives the end of the text.
char* writeLaneTexts(const std::uint64_t* table, ByteVector low, ByteVector high, char* out) {
  std::uint16_t index[16];
#if defined(__SSE2__)
  __m128i lo, hi;
  std::memcpy(&lo, &low, sizeof lo);
  std::memcpy(&hi, &high, sizeof hi);
  __m128i first = _mm_unpacklo_epi8(lo, hi), second = _mm_unpackhi_epi8(lo, hi);
  std::memcpy(index, &first, sizeof first);
  std::memcpy(index + 8, &second, sizeof second);
#else
  for (int lane = 0; lane < 16; ++lane) {
    index[lane] = static_cast<std::uint16_t>(low[lane] | high[lane] << 8);
  }
#endif
#pragma GCC unroll 16
  for (int lane = 0; lane < 16; ++lane) {
    std::uint64_t glyph = table[index[lane]];
    std::memcpy(out, &glyph, sizeof glyph);
    out += glyph >> 56;
  }
  return out;
}

#if defined(THORNKEEPER_WIDE_TARGET)

using chunk_tables::ChunkCodes;
using chunk_tables::chunkCodes;
using chunk_tables::codeBytes;
using chunk_tables::kChunk;
using chunk_tables::kChunkRows;
using chunk_tables::writeLanes;

// Lanes 0 to 31, then 32 to 63, of two vectors, byte by byte in turn.
struct PairedLanes {
  alignas(64) std::uint8_t of[2][kChunk];
  constexpr PairedLanes() : of() {
    for (int half = 0; half < 2; ++half) {
      for (int b = 0; b < kChunk; ++b) {
        of[half][b] = static_cast<std::uint8_t>(32 * half + b / 2 + (b % 2) * kChunk);
      }
    }
  }
};
constexpr PairedLanes kPairedLanes;
constexpr std::uint64_t kEvenBits = 0x5555555555555555;

// The text of a chunk whose codes may be anything (but for damaged bytes),
// each one to three bytes from the whole table: four steps of sixteen
// lanes.
[[THORNKEEPER_WIDE_TARGET, gnu::noinline]] char* writeAnyChunk(__m512i codes,
                                                               std::uint64_t characters,
                                                               std::uint64_t markers,
                                                               const WideLaneText& wide,
                                                               char lineEnd, char* out) {
  const std::uint64_t high = _mm512_movepi8_mask(codes);
  __m512i bytes[3];
  for (int k = 0; k < 3; ++k) bytes[k] = codeBytes(codes, high, wide, k);
  bytes[0] = _mm512_mask_mov_epi8(bytes[0], markers, _mm512_set1_epi8(lineEnd));
  const std::uint64_t keeps[3] = {characters | markers,
                                  characters & _mm512_test_epi8_mask(bytes[1], bytes[1]),
                                  characters & _mm512_test_epi8_mask(bytes[2], bytes[2])};
  return writeLanes(bytes, keeps, out);
}

// Sixty-four stored bytes of decoded text at once, in the vector registers
// and without a branch on where lines end: each lane's offset from where
// its line starts (the lines sorted by where they start, modulo 3, from the
// markers' bits), every character one byte or, from code 128 on, two bytes
// from the table, a line end its one byte, then the lanes squeezed
// together; a chunk with a control code or a character of three bytes (one
// in eleven of a text like the sample sheets) goes through writeAnyChunk.
// Gives the end of the text, or nothing, having written nothing, where the
// chunk holds a damaged byte or a follow byte of 255; `row` as a block's.
[[THORNKEEPER_WIDE_TARGET]] inline char* writeChunk(const std::uint8_t* chunk, int& row,
                                                    const WideLaneText& wide, char lineEnd,
                                                    char* out) {
  // A follow byte of 255 opening the chunk is left to the baseline steps,
  // so that the markers do not wait on the chunk before; so is a damaged
  // byte, below its offset.
  const ChunkCodes c = chunkCodes(chunk, row);
  const __m512i codes = c.codes;
  const std::uint64_t markers = c.markers;
  const std::uint64_t characters = c.characters;
  const std::uint64_t damaged = c.damaged;
  const std::uint64_t lead = row == 3 ? 1 : 0;
  const int nextRow = kChunkRows.of[row].next[64 - std::countl_zero(markers)];
  const std::uint64_t plain =
      _mm512_cmplt_epu8_mask(_mm512_sub_epi8(codes, _mm512_set1_epi8(32)), _mm512_set1_epi8(95));
  const std::uint64_t wideLanes = characters & _mm512_movepi8_mask(codes);
  const __m512i* table = reinterpret_cast<const __m512i*>(wide.bytes);
  const __m512i first = _mm512_mask2_permutex2var_epi8(
      _mm512_load_si512(table + 2), _mm512_mask_mov_epi8(codes, markers, _mm512_set1_epi8(lineEnd)),
      wideLanes, _mm512_load_si512(table + 3));
  // A character of three bytes starts with a byte from 0xE0 on.
  const std::uint64_t long3 =
      _mm512_mask_cmpge_epu8_mask(wideLanes, first, _mm512_set1_epi8(static_cast<char>(0xE0)));
  if ((damaged | (markers & (markers << 1 | lead))) != 0) return nullptr;
  if (((characters & ~plain & ~wideLanes) | long3) != 0) {
    row = nextRow;
    return writeAnyChunk(codes, characters, markers, wide, lineEnd, out);
  }
  const __m512i second = _mm512_maskz_permutex2var_epi8(wideLanes, _mm512_load_si512(table + 6),
                                                        codes, _mm512_load_si512(table + 7));
  const std::uint64_t firsts = characters | markers;
  const __m512i* paired = reinterpret_cast<const __m512i*>(kPairedLanes.of);
  for (int half = 0; half < 2; ++half) {
    const int shift = 32 * half;
    const std::uint64_t keep =
        _pdep_u64(firsts >> shift, kEvenBits) | _pdep_u64(wideLanes >> shift, kEvenBits << 1);
    const __m512i text = _mm512_permutex2var_epi8(first, _mm512_load_si512(paired + half), second);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, text));
    out += std::popcount(keep);
  }
  row = nextRow;
  return out;
}

// Chunks from data + i on while the wide step takes them; gives where it
// stopped. A loop of its own, so that its values stay in registers.
[[THORNKEEPER_WIDE_TARGET, gnu::noinline]] std::size_t writeChunks(const std::uint8_t* data,
                                                                   std::size_t i, std::size_t size,
                                                                   int& row,
                                                                   const WideLaneText& wide,
                                                                   char lineEnd, char*& out) {
  char* text = out;
  int r = row;
  while (i + kChunk <= size) {
    char* end = writeChunk(data + i, r, wide, lineEnd, text);
    if (end == nullptr) break;
    text = end;
    i += kChunk;
  }
  row = r;
  out = text;
  return i;
}

#endif

// Whether this processor, and the system's saving of its registers, run the
// hand-written loop.
bool handWrittenLoopRuns() {
#if defined(THORNKEEPER_WIDE_TARGET)
  // Also before the program's constructors have run: a style may be made by
  // one of them. (Every processor with AVX-512 counts leading zeros too,
  // which not every compiler can ask about.)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

const WideLoopSource* wideSource = nullptr;

// The Highway loop of a target, where one was offered and this processor
// runs it.
const WideLoop* wideLoopOf(std::int64_t target) {
  if (wideSource == nullptr) return nullptr;
  for (const WideLoop& loop : wideSource->runnable())
    if (loop.target == target) return &loop;
  return nullptr;
}

// The chunks of a loop this processor runs, or none.
WideLoop wideLoopFor(BlockLoop loop) {
#if defined(THORNKEEPER_WIDE_TARGET)
  if (loop == kHandWrittenLoop && handWrittenLoopRuns()) {
    return {BlockLoop::kHandWritten, kChunk, &writeChunks};
  }
#endif
  if (loop.target > 0) {
    if (const WideLoop* wide = wideLoopOf(loop.target)) return *wide;
  }
  return {0, 0, nullptr};
}

}  // namespace

void offerWideLoops(const WideLoopSource& source) { wideSource = &source; }

const WideLoopSource* offeredWideLoops() { return wideSource; }

std::string blockLoopName(BlockLoop loop) {
  if (loop == kBaselineLoop) return "baseline";
  if (loop == kHandWrittenLoop) return "vbmi2";
  return wideSource != nullptr ? wideSource->name(loop.target) : "unknown";
}

BlockLoop bestBlockLoop() {
  // Measured on AVX-512 with VBMI2, the hand-written loop is the fastest
  // that every program has, and the only wide one for a printout's text.
  // Highway's loop for that processor decodes faster still, where a program
  // has it (decodingLoopFor); its other targets are slower than the
  // baseline loop on most texts (see docs/performance.md), so they run only
  // where they are named.
  return handWrittenLoopRuns() ? kHandWrittenLoop : kBaselineLoop;
}

BlockLoop blockLoopFor(const char* setting) {
  if (setting == nullptr) return bestBlockLoop();
  const std::string name = setting;
  if (name == "baseline") return kBaselineLoop;
  if (name == "vbmi2") return bestBlockLoop();
  const std::int64_t target = wideSource != nullptr ? wideSource->named(name) : 0;
  if (target != 0 && wideLoopOf(target) != nullptr) return {target};
  return bestBlockLoop();
}

BlockLoop chosenBlockLoop() {
  static const BlockLoop chosen = blockLoopFor(std::getenv("THORNKEEPER_VECTOR"));
  return chosen;
}

BlockLoop decodingLoopFor(const char* setting) {
  const BlockLoop named = blockLoopFor(setting);
  if (setting != nullptr && blockLoopName(named) == setting) return named;
  const std::int64_t fastest = wideSource != nullptr ? wideSource->fastest() : 0;
  return fastest != 0 ? BlockLoop{fastest} : named;
}

BlockLoop chosenDecodingLoop() {
  static const BlockLoop chosen = decodingLoopFor(std::getenv("THORNKEEPER_VECTOR"));
  return chosen;
}

std::vector<BlockLoop> runnableBlockLoops() {
  std::vector<BlockLoop> loops{kBaselineLoop};
  if (wideSource != nullptr) {
    for (const WideLoop& wide : wideSource->runnable()) loops.push_back({wide.target});
  }
  if (handWrittenLoopRuns()) loops.push_back(kHandWrittenLoop);
  return loops;
}

SheetTextStyle::SheetTextStyle(const Utf8RunTable& glyphs, std::string_view lineEnd, int margin,
                               bool pageBreakStops, BlockLoop loop)
    : lineEndSize_(static_cast<std::uint8_t>(std::min<std::size_t>(lineEnd.size(), 7))),
      margin_(static_cast<std::uint8_t>(margin)),
      pageBreakStops_(pageBreakStops),
      lanes_(),
      plans_(),
      blanks_(),
      loop_(kBaselineLoop),
      wideLoop_{0, 0, nullptr},
      wide_() {
  std::memcpy(lineEnd_, lineEnd.data(), lineEndSize_);
  auto packLane = [](std::string_view text) {
    std::uint64_t packed = 0;
    std::memcpy(&packed, text.data(), std::min<std::size_t>(text.size(), 7));
    return packed | std::uint64_t{text.size()} << 56;
  };
  for (int code = 0; code < 256; ++code)
    lanes_[code] = packLane(glyphs.of(static_cast<std::uint8_t>(code)));
  lanes_[kLineEndLane] = packLane({lineEnd_, lineEndSize_});
  lanes_[kFollowLane] = 0;

  const int e = lineEndSize_;
  for (int r = 0; r < 4; ++r) {
    // Lanes before `first` belong to the line that was under way.
    const int first = r == kFollowRow ? 1 : 0;
    auto offsetOfLane = [&](int lane) {
      return r == kFollowRow ? offsetOfByte(lane - 1) : offsetOfByte(r + lane);
    };
    for (int m = 0; m <= 16; ++m) {
      BlockPlan& plan = plans_[r][m];
      for (int lane = first; lane < m; ++lane) plan.offsets[lane] = offsetOfLane(lane);
      plan.unused = r == kFollowRow ? 1 : 0;
      plan.head = static_cast<std::uint8_t>(m - first);
      if (m == 16) {
        // Without a follow byte first, the rest is empty (and written past
        // the text); with one, it is lanes 1 to 15, written over the head.
        plan.lineEndAt = 16;
        plan.restFrom = static_cast<std::uint8_t>(first == 1 ? 1 : 16);
        plan.restAt = static_cast<std::uint8_t>(first == 1 ? 0 : 16);
        plan.written = static_cast<std::uint8_t>(16 - first);
        plan.nextRow = static_cast<std::uint16_t>(mod3(r == kFollowRow ? 15 : r + 16));
        plan.columnAdd = static_cast<std::uint8_t>(16 - first);
        plan.columnKeep = 1;
      } else {
        // The marker at lane m, its follow byte at m + 1 (in the next
        // block when m is 15), the new line from m + 2.
        int rest = m <= 14 ? 14 - m : 0;
        for (int lane = m + 2; lane < 16; ++lane) plan.offsets[lane] = offsetOfByte(lane - m - 2);
        // A one-byte line end comes out of the marker's lane itself.
        if (e == 1) plan.offsets[m] = static_cast<std::uint8_t>(kLineEndMarker - lineEnd_[0]);
        plan.unused |= (3u << m) & 0xFFFF;
        // After a follow byte, a marker goes lane by lane.
        if (first == 1) plan.unused |= 1u << 16;
        plan.lineEndAt = static_cast<std::uint8_t>(m - first);
        plan.restFrom = static_cast<std::uint8_t>(std::min(m + 2, 16));
        plan.restAt = static_cast<std::uint8_t>(m - first + e);
        plan.written = static_cast<std::uint8_t>(m - first + e + rest);
        plan.lineEnds = 1;
        plan.nextRow = static_cast<std::uint16_t>(m == 15 ? kFollowRow : mod3(rest));
        plan.columnAdd = static_cast<std::uint8_t>(margin + rest);
        plan.columnKeep = 0;
      }
      plan.nextRow = static_cast<std::uint16_t>(plan.nextRow * sizeof plans_[0]);
      plan.inPlace = static_cast<std::uint8_t>(first == 1 ? 0 : m);
      BlankLanes& blank = blanks_[r][m];
      for (int lane = 0; lane < 16; ++lane) {
        bool none = (plan.unused >> lane & 1) != 0;
        bool follow = none && (lane != m);
        blank.high[lane] = none ? 1 : 0;
        blank.low[lane] = follow ? 1 : 0;
      }
    }
  }
  const WideLoop wide = wideLoopFor(loop);
  if (wide.run != nullptr && setUpWideText(glyphs)) {
    loop_ = loop;
    wideLoop_ = wide;
  } else if (wide.target == BlockLoop::kHandWritten && lineEndSize_ > 1 &&
             setUpPrintedText(glyphs, {lineEnd_, lineEndSize_}, margin, pageBreakStops, wide_,
                              printed_)) {
    loop_ = loop;
    printedWide_ = true;
  }
}

bool SheetTextStyle::setUpWideText(const Utf8RunTable& glyphs) {
  // Only the decoder's text goes through the wide step: a line end of one
  // byte, no stops, codes 32 to 126 as their own text, each code from 128 on
  // two bytes or three, told by their first byte, from 0xE0 on (as in
  // UTF-8), and every code one to three bytes, none 0 after the first.
  if (lineEndSize_ != 1 || pageBreakStops_) return false;
  for (int code = 0; code < 256; ++code) {
    std::string_view text = glyphs.of(static_cast<std::uint8_t>(code));
    if (text.empty() || text.size() > 3) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (code >= 32 && code < 127 && (text.size() != 1 || lead != code)) return false;
    if (code >= 128 && text.size() != (lead >= 0xE0 ? 3u : 2u)) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (k > 0 && text[k] == 0) return false;
      wide_.bytes[k][code] = static_cast<std::uint8_t>(text[k]);
    }
  }
  return true;
}

TextRun SheetTextStyle::write(const std::uint8_t* data, std::size_t size, TextCursor& cursor,
                              TextLimits limits, char* out) const {
  const int columnLimit = limits.columns > 0 ? limits.columns : INT_MAX / 2;
  const int lineLimit = limits.lines > 0 ? limits.lines : INT_MAX;
  // Columns and line ends count only where they are limited.
  Where where{cursor.follow ? kFollowRow : cursor.phase % 3,
              columnLimit - (limits.columns > 0 ? cursor.column : 0),
              lineLimit - 1 - (limits.lines > 0 ? cursor.lines : 0), columnLimit, lineLimit};
  const bool limited = limits.columns > 0 || limits.lines > 0;
  // A line end's margin and a block's new line must fit without a fold.
  const bool planned = limits.columns == 0 || limits.columns >= margin_ + 16;
  std::size_t i = 0;
  Stop stop{0, TextStop::kAllTaken, out};
  while (true) {
    if (planned) {
      if (lineEndSize_ == 1) {
        i = limited ? runBlocks<true, true>(data, i, size, where, out)
                    : runBlocks<false, true>(data, i, size, where, out);
      } else {
        i = limited ? runBlocks<true, false>(data, i, size, where, out)
                    : runBlocks<false, false>(data, i, size, where, out);
      }
    }
    if (i + 16 > size) break;
    stop = writeBlock(data + i, 16, where, out);
    out = stop.end;
    i += stop.lane;
    if (stop.stop != TextStop::kAllTaken) break;
  }
  if (stop.stop == TextStop::kAllTaken && i < size) {
    stop = writeBlock(data + i, size - i, where, out);
    out = stop.end;
    i += stop.lane;
  }
  cursor.follow = where.row == kFollowRow;
  cursor.phase = cursor.follow ? 0 : where.row == 0 ? 3 : where.row;
  if (limits.columns > 0) cursor.column = columnLimit - where.columnsLeft;
  if (limits.lines > 0) cursor.lines = lineLimit - 1 - where.lineEndsLeft;
  return {i, out, stop.stop};
}

template <bool kLimited, bool kOneByteLineEnd>
std::size_t SheetTextStyle::runBlocks(const std::uint8_t* data, std::size_t i, std::size_t size,
                                      Where& where, char*& out) const {
  if (wideLoop_.run != nullptr || printedWide_) {
    return writeBlocksWide<kLimited, kOneByteLineEnd>(data, i, size, where, out);
  }
  return writeBlocks<kLimited, kOneByteLineEnd>(data, i, size, where, out);
}

template <bool kLimited, bool kOneByteLineEnd>
std::size_t SheetTextStyle::writeBlocksWide(const std::uint8_t* data, std::size_t i,
                                            std::size_t size, Where& where, char*& out) const {
  if constexpr (!kLimited && kOneByteLineEnd) {
    // Local copies, which the text's stores cannot change as far as the
    // compiler knows.
    char* text = out;
    int row = where.row;
    const char lineEnd = lineEnd_[0];
    const std::size_t chunk = wideLoop_.chunk;
    while (true) {
      i = wideLoop_.run(data, i, size, row, wide_, lineEnd, text);
      if (i + chunk > size) break;
      // A chunk the wide step leaves goes block by block.
      where.row = row;
      const std::size_t to = writeBlocks<false, true>(data, i, i + chunk, where, text);
      row = where.row;
      if (to < i + chunk) {
        out = text;
        return to;
      }
      i = to;
    }
    where.row = row;
    out = text;
  }
#if defined(THORNKEEPER_WIDE_TARGET)
  if constexpr (!kOneByteLineEnd) {
    // The printout's wide loop, a chunk it leaves block by block.
    char* text = out;
    while (printedWide_) {
      i = writePrintedChunks(data, i, size, where, wide_, printed_, text);
      if (i + kChunk > size) break;
      const std::size_t to = writeBlocks<kLimited, false>(data, i, i + kChunk, where, text);
      if (to < i + kChunk) {
        out = text;
        return to;
      }
      i = to;
    }
    out = text;
  }
#endif
  return writeBlocks<kLimited, kOneByteLineEnd>(data, i, size, where, out);
}

template <bool kLimited, bool kOneByteLineEnd>
std::size_t SheetTextStyle::writeBlocks(const std::uint8_t* data, std::size_t i, std::size_t size,
                                        Where& where, char*& out) const {
  const ByteVector lineStart = loadBytes(kBlockPhases.offsets[0]);
  std::uint64_t lineEnd;
  std::memcpy(&lineEnd, lineEnd_, sizeof lineEnd);
  const char* rows = reinterpret_cast<const char*>(plans_);
  const BlockPlan* plans = row(where.row);
  char* text = out;
  // Counted down, so that one test of the sign finds either limit reached.
  int columnsLeft = where.columnsLeft;
  int lineEndsLeft = where.lineEndsLeft;
  // A local copy: the text's stores could otherwise change it, as far as
  // the compiler knows, and it would be read again for every block.
  const int columnLimit = where.columnLimit;
  while (i + 16 <= size) {
    ByteVector raw = loadBytes(data + i);
    unsigned markers = laneBits(raw == kLineEndMarker);
    const unsigned m = std::countr_zero(markers | 0x10000u);
    const BlockPlan& plan = plans[m];
    ByteVector codes = raw - loadBytes(plan.offsets);
    unsigned unplanned = (markers & (markers - 1)) | (plan.unused >> 16);
    if (kLimited) {
      unplanned |=
          static_cast<unsigned>((columnsLeft - plan.head) | (lineEndsLeft - plan.lineEnds)) >> 31;
    }
    const unsigned wide = (plainLanes(codes) | plan.unused) ^ 0xFFFF;
    char* end = nullptr;
    if (unplanned == 0 && (wide & (wide - 1)) == 0) {
      // Every character one byte, or all but one: the head in place, the
      // line end after it and the new line after that, each written whole
      // and overwritten in part by what follows. (A block that opens with a
      // follow byte has its head written over by the rest.)
      ByteVector rest = loadBytes(data + i + plan.restFrom) - lineStart;
      const std::size_t restAt = plan.restAt;
      storeBytes(text, codes);
      if (!kOneByteLineEnd) std::memcpy(text + plan.lineEndAt, &lineEnd, sizeof lineEnd);
      storeBytes(text + restAt, rest);
      end = text + plan.written;
      if (wide != 0) end = widenLane(data + i, plan, std::countr_zero(wide), text, end);
    } else if (unplanned == 0 && atLeastFour(wide)) {
      // Box lines and the like: lane by lane through the table.
      end = writeWideBlock(data + i, rowIndex(plans), m, text);
      if (end == nullptr) break;
    }
    if (end != nullptr) {
      text = end;
      if (kLimited) {
        columnsLeft = ((columnsLeft - columnLimit) & -static_cast<int>(plan.columnKeep)) +
                      columnLimit - plan.columnAdd;
        lineEndsLeft -= plan.lineEnds;
      }
      plans = reinterpret_cast<const BlockPlan*>(rows + plan.nextRow);
      i += 16;
      continue;
    }
    // Two line ends in one block of plain text: a line of at most 13
    // characters, or an empty one, between them.
    const int r = rowIndex(plans);
    // (A 255 right after the first marker is its follow byte, not a second.)
    const unsigned second = markers & (markers - 1);
    if (r != kFollowRow && second != 0 && (second & (second - 1)) == 0 &&
        (second & (2u << m)) == 0 &&
        (!kLimited || (lineEndsLeft >= 2 && columnsLeft >= static_cast<int>(m)))) {
      const unsigned m2 = std::countr_zero(second);
      if (char* two = writeTwoLines(data + i, plan, m, m2, text)) {
        text = two;
        if (kLimited) {
          columnsLeft = columnLimit - margin_ - static_cast<int>(m2 < 14 ? 14 - m2 : 0);
          lineEndsLeft -= 2;
        }
        plans = row(m2 == 15 ? kFollowRow : mod3(14 - static_cast<int>(m2)));
        i += 16;
        continue;
      }
    }
    // The rest goes one event at a time: a few wide characters among plain
    // ones, or line ends closer together than that.
    if (r == kFollowRow) {
      ++i;  // the follow byte
      plans = row(0);
      continue;
    }
    codes = raw - loadBytes(plans[16].offsets);  // right up to the first marker
    const unsigned event = std::countr_zero((~plainLanes(codes) & 0xFFFF) | markers | 0x10000u);
    const int before = static_cast<int>(event);
    if (event == 16 || (kLimited && columnsLeft < before + 1)) break;
    storeBytes(text, codes);  // the plain characters before the event
    text += event;
    if (kLimited) columnsLeft -= before;
    if ((markers >> event & 1) != 0) {
      if (kLimited && lineEndsLeft < 1) {
        i += event;
        plans = row(mod3(r + before));
        break;
      }
      std::memcpy(text, &lineEnd, sizeof lineEnd);
      text += lineEndSize_;
      if (kLimited) {
        columnsLeft = columnLimit - margin_;
        --lineEndsLeft;
      }
      // The follow byte is in this block or opens the next.
      i += std::min(event + 2, 16u);
      plans = row(event == 15 ? kFollowRow : 0);
      continue;
    }
    std::uint8_t code = codes[event];
    if (data[i + event] < plans[16].offsets[event]) code = kDamagedByteCode;
    if (pageBreakStops_ && code == kPageBreakCode) {
      i += event;
      plans = row(mod3(r + before));
      break;
    }
    std::uint64_t glyph = lanes_[code];
    std::memcpy(text, &glyph, sizeof glyph);
    text += glyph >> 56;
    i += event + 1;
    if (kLimited) --columnsLeft;
    plans = row(mod3(r + before + 1));
  }
  where.row = rowIndex(plans);
  where.columnsLeft = columnsLeft;
  where.lineEndsLeft = lineEndsLeft;
  out = text;
  return i;
}

char* SheetTextStyle::writeTwoLines(const std::uint8_t* block, const BlockPlan& plan, unsigned m,
                                    unsigned m2, char* text) const {
  // The plan gives the first line's offsets; the other two lines start
  // where their follow bytes end.
  const ByteVector lineStart = loadBytes(kBlockPhases.offsets[0]);
  ByteVector codes = loadBytes(block) - loadBytes(plan.offsets);
  ByteVector middle = loadBytes(block + m + 2) - lineStart;
  ByteVector last = loadBytes(block + m2 + 2) - lineStart;
  const unsigned inMiddle = (1u << (m2 - m - 2)) - 1;
  const unsigned inLast = m2 < 14 ? (1u << (14 - m2)) - 1 : 0;
  if ((~plainLanes(codes) & ((1u << m) - 1)) != 0 || (~plainLanes(middle) & inMiddle) != 0 ||
      (~plainLanes(last) & inLast) != 0) {
    return nullptr;
  }
  const std::size_t e = lineEndSize_;
  std::uint64_t lineEnd;
  std::memcpy(&lineEnd, lineEnd_, sizeof lineEnd);
  char* second = text + m + e + (m2 - m - 2);
  storeBytes(text, codes);
  std::memcpy(text + m, &lineEnd, sizeof lineEnd);
  storeBytes(text + m + e, middle);
  std::memcpy(second, &lineEnd, sizeof lineEnd);
  storeBytes(second + e, last);
  return second + e + (m2 < 14 ? 14 - m2 : 0);
}

char* SheetTextStyle::widenLane(const std::uint8_t* block, const BlockPlan& plan, unsigned lane,
                                char* text, char* end) const {
  std::uint8_t code = static_cast<std::uint8_t>(block[lane] - plan.offsets[lane]);
  if (block[lane] < plan.offsets[lane]) code = kDamagedByteCode;
  if (pageBreakStops_ && code == kPageBreakCode) return nullptr;
  std::size_t at = lane < plan.inPlace ? lane : lane - plan.restFrom + plan.restAt;
  // What follows the lane's one byte moves along to make room for its text.
  char after[32];
  std::memcpy(after, text + at + 1, sizeof after);
  std::uint64_t glyph = lanes_[code];
  std::memcpy(text + at, &glyph, sizeof glyph);
  std::size_t size = glyph >> 56;
  std::memcpy(text + at + size, after, sizeof after);
  return end + size - 1;
}

char* SheetTextStyle::writeWideBlock(const std::uint8_t* block, int row, unsigned marker,
                                     char* out) const {
  ByteVector raw = loadBytes(block);
  ByteVector offsets = loadBytes(plans_[row][marker].offsets);
  auto damaged = reinterpret_cast<ByteVector>(raw < offsets);
  ByteVector codes = ((raw - offsets) & ~damaged) | (kDamagedByteCode & damaged);
  const BlankLanes& blank = blanks_[row][marker];
  ByteVector high = loadBytes(blank.high);
  if (pageBreakStops_ &&
      (laneBits(reinterpret_cast<MaskVector>((codes == kPageBreakCode) & (high == 0))) != 0)) {
    return nullptr;
  }
  return writeLaneTexts(lanes_, (codes & (high == 0)) | loadBytes(blank.low), high, out);
}

SheetTextStyle::Stop SheetTextStyle::writeBlock(const std::uint8_t* block, std::size_t count,
                                                Where& where, char* out) const {
  unsigned markers = laneBits(loadBytes(block) == kLineEndMarker) & ((1u << count) - 1);
  std::size_t lane = 0;
  int phase = where.row;  // the same offsets follow rows 0, 1, 2 as phases 0, 1, 2
  if (where.row == kFollowRow) {
    if (count == 0) return {0, TextStop::kAllTaken, out};
    lane = 1;
    phase = 0;
    markers &= ~1u;
  }
  while (lane < count) {
    unsigned ahead = markers >> lane;
    std::size_t end = ahead != 0 ? lane + std::countr_zero(ahead) : count;
    std::size_t n = end - lane;
    if (n > 0) {
      ByteVector raw = loadBytes(block + lane);
      ByteVector offsets = loadBytes(kBlockPhases.offsets[phase]);
      auto damaged = reinterpret_cast<ByteVector>(raw < offsets);
      ByteVector codes = ((raw - offsets) & ~damaged) | (kDamagedByteCode & damaged);
      std::size_t take = n;
      TextStop stop = TextStop::kAllTaken;
      if (pageBreakStops_) {
        unsigned breaks = laneBits(codes == kPageBreakCode) & ((1u << n) - 1);
        if (breaks != 0) {
          take = std::countr_zero(breaks);
          stop = TextStop::kPageBreak;
        }
      }
      std::size_t room = static_cast<std::size_t>(std::max(0, where.columnsLeft));
      if (room < take) {
        take = room;
        stop = TextStop::kColumns;
      }
      for (std::size_t k = 0; k < take; ++k) {
        std::uint64_t glyph = lanes_[codes[k]];
        std::memcpy(out, &glyph, sizeof glyph);
        out += glyph >> 56;
      }
      where.columnsLeft -= static_cast<int>(take);
      phase = phaseAfterBlock(phase, take);
      lane += take;
      if (stop != TextStop::kAllTaken) {
        where.row = phase % 3;
        return {lane, stop, out};
      }
    }
    if (end == count) break;
    if (where.lineEndsLeft < 1) {
      where.row = phase % 3;
      return {lane, TextStop::kLines, out};
    }
    std::memcpy(out, lineEnd_, sizeof lineEnd_);
    out += lineEndSize_;
    --where.lineEndsLeft;
    where.columnsLeft = where.columnLimit - margin_;
    phase = 0;
    lane += 2;  // the marker and its follow byte
    if (lane > count) {
      where.row = kFollowRow;
      return {count, TextStop::kAllTaken, out};
    }
  }
  where.row = phase % 3;
  return {count, TextStop::kAllTaken, out};
}

}  // namespace tk
