// The decoder's wide block loop, once for every Highway target (this file
// is compiled once a target by foreach_target). A chunk is a vector of
// stored bytes: the markers as bits, each lane's offset from where its line
// starts (the lines sorted by where they start, modulo 3, by one addition
// over the markers' bits), then every character one byte, two (the
// accented letters, from tables of the 128 codes from 128 on) or up to
// three (control codes and box lines, from tables of all 256), squeezed
// together sixteen lanes at a time. No branch on where lines end.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reading/wide_text.cc"
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL  // AVX-512 with VBMI2: the machines measured have it
#endif
#include "reading/wide_text.h"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <bit>
#include <cctype>
#include <cstring>

#include "reading/scramble.h"

#ifndef THORNKEEPER_READING_WIDE_TEXT_TABLES_
#define THORNKEEPER_READING_WIDE_TEXT_TABLES_
namespace tk::wide {

// The offsets of 64 lanes for each place, modulo 3, where their line starts.
struct OffsetRows {
  alignas(64) std::uint8_t of[3][64];
  constexpr OffsetRows() : of() {
    for (int start = 0; start < 3; ++start) {
      for (int lane = 0; lane < 64; ++lane) {
        of[start][lane] = static_cast<std::uint8_t>(kScrambleOffsets[(lane - start + 3) % 3]);
      }
    }
  }
};
inline constexpr OffsetRows kOffsetRows;

// Each bit of a byte spread to every second bit, and of a nibble to every
// fourth: which bytes of a lane's two, or four, places are kept.
struct Spreads {
  std::uint16_t two[256];
  std::uint16_t four[16];
  constexpr Spreads() : two(), four() {
    for (int b = 0; b < 256; ++b) {
      for (int k = 0; k < 8; ++k)
        two[b] = static_cast<std::uint16_t>(two[b] | (b >> k & 1) << 2 * k);
    }
    for (int b = 0; b < 16; ++b) {
      for (int k = 0; k < 4; ++k)
        four[b] = static_cast<std::uint16_t>(four[b] | (b >> k & 1) << 4 * k);
    }
  }
};
inline constexpr Spreads kSpreads;

// For each byte of bits, the lanes of eight whose bits are set, in order:
// the indices that squeeze them together.
struct KeptLanes {
  alignas(8) std::uint8_t of[256][8];
  constexpr KeptLanes() : of() {
    for (int bits = 0; bits < 256; ++bits) {
      int kept = 0;
      for (int lane = 0; lane < 8; ++lane)
        if ((bits >> lane & 1) != 0) of[bits][kept++] = static_cast<std::uint8_t>(lane);
    }
  }
};
inline constexpr KeptLanes kKeptLanes;

// For the wide loop with VBMI: lanes of two vectors of 64, each lane's
// byte of the first then of the second, half a chunk at a time; and each
// lane's bytes of three vectors in four places (the fourth unused), a
// quarter at a time, from the first two and from the third.
struct LanePlaces {
  alignas(64) std::uint8_t paired[2][64];
  alignas(64) std::uint8_t ofTwo[4][64];
  alignas(64) std::uint8_t ofThird[4][64];
  constexpr LanePlaces() : paired(), ofTwo(), ofThird() {
    for (int b = 0; b < 64; ++b) {
      for (int half = 0; half < 2; ++half)
        paired[half][b] = static_cast<std::uint8_t>(32 * half + b / 2 + (b % 2) * 64);
      for (int q = 0; q < 4; ++q) {
        const int lane = 16 * q + b / 4;
        ofTwo[q][b] = static_cast<std::uint8_t>(lane + (b % 4 == 1 ? 64 : 0));
        ofThird[q][b] = static_cast<std::uint8_t>(lane);
      }
    }
  }
};
inline constexpr LanePlaces kLanePlaces;

// Markers whose line starts at a lane 1, and 2, modulo 3: lane m + 2.
constexpr std::uint64_t kStartsAtOne = 0x4924924924924924;  // m = 2, 5, 8, ...
constexpr std::uint64_t kStartsAtTwo = 0x9249249249249249;  // m = 0, 3, 6, ...

// The lanes of each line that starts after one of `starts`: from the
// marker's follow byte up to the next marker, one addition carrying each
// marker's bit through the lanes that are not markers.
inline std::uint64_t linesAfter(std::uint64_t starts, std::uint64_t markers) {
  const std::uint64_t others = ~markers;
  return ((others + (starts << 1)) ^ others) & others;
}

// What a row says for a chunk of `lanes` lanes: which lanes of the line
// under way start at a lane 1, and 2, modulo 3, and the row after the chunk
// for each lane of its last marker, plus one (0: none).
struct ChunkRows {
  std::uint64_t underOne[4];
  std::uint64_t underTwo[4];
  std::uint8_t next[4][65];
  explicit ChunkRows(int lanes) : underOne(), underTwo(), next() {
    for (int r = 0; r < 4; ++r) {
      // The line under way started r lanes before the chunk, or, after a
      // follow byte, at lane 1.
      const int start = r == 3 ? 1 : (3 - r) % 3;
      underOne[r] = start == 1 ? ~std::uint64_t{0} : 0;
      underTwo[r] = start == 2 ? ~std::uint64_t{0} : 0;
      next[r][0] = static_cast<std::uint8_t>(r == 3 ? (lanes - 1) % 3 : (r + lanes) % 3);
      for (int last = 0; last < lanes; ++last) {
        next[r][last + 1] =
            static_cast<std::uint8_t>(last == lanes - 1 ? 3 : (lanes - 2 - last) % 3);
      }
    }
  }
};

}  // namespace tk::wide
#endif  // THORNKEEPER_READING_WIDE_TEXT_TABLES_

HWY_BEFORE_NAMESPACE();
namespace tk {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

WideLoop wideLoop();

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// No vectors: the baseline loop is the better one.
WideLoop wideLoop() { return {HWY_TARGET, 0, nullptr}; }
#else
namespace {

using Chunk = hn::CappedTag<std::uint8_t, 64>;
using Group = hn::FixedTag<std::uint8_t, 16>;
using Signed = hn::RebindToSigned<Chunk>;
using V = hn::Vec<Chunk>;
using M = hn::Mask<Chunk>;

// The lanes of a mask as bits, lane 0 the lowest.
HWY_INLINE std::uint64_t bitsOf(M mask) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  return static_cast<std::uint64_t>(mask.raw);
#elif HWY_ARCH_X86
  // What StoreMaskBits makes of it, without the trip through memory.
  return hn::detail::BitsFromMask(mask);
#else
  std::uint8_t bytes[8] = {};
  hn::StoreMaskBits(Chunk(), mask, bytes);
  std::uint64_t bits;
  std::memcpy(&bits, bytes, sizeof bits);
  return bits;
#endif
}

HWY_INLINE M maskOf(std::uint64_t bits) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &bits, sizeof bytes);
  return hn::LoadMaskBits(Chunk(), bytes);
}

// Entry `index` (0 to 127) of a table of 128 bytes, looked up sixteen
// entries at a time by the index's low four bits and kept where its high
// ones name the sixteen.
HWY_INLINE V lookUp128(const std::uint8_t* table, V index) {
  const Chunk d;
#if HWY_TARGET == HWY_AVX3_DL
  // One lookup into two registers of the table (VBMI).
  const __m512i* rows = reinterpret_cast<const __m512i*>(table);
  return V{
      _mm512_permutex2var_epi8(_mm512_loadu_si512(rows), index.raw, _mm512_loadu_si512(rows + 1))};
#endif
  const V low = hn::And(index, hn::Set(d, 15));
  const V sixteens = hn::And(index, hn::Set(d, 0x70));
  V text = hn::TableLookupBytes(hn::LoadDup128(d, table), low);
  for (int row = 1; row < 8; ++row) {
    const M here = hn::Eq(sixteens, hn::Set(d, static_cast<std::uint8_t>(16 * row)));
    text =
        hn::IfThenElse(here, hn::TableLookupBytes(hn::LoadDup128(d, table + 16 * row), low), text);
  }
  return text;
}

// Writes the lanes of sixteen that `keep` keeps, in order; gives the end of
// what they wrote (up to sixteen bytes past it may be written).
HWY_INLINE std::uint8_t* squeeze(hn::Vec<Group> v, unsigned keep, std::uint8_t* out) {
  const Group g;
#if HWY_TARGET == HWY_AVX3_DL
  std::uint8_t bits[2];
  bits[0] = static_cast<std::uint8_t>(keep);
  bits[1] = static_cast<std::uint8_t>(keep >> 8);
  return out + hn::CompressBitsStore(v, bits, g, out);
#else
  // (Highway's own squeeze of bytes copies its table of indices on every
  // call here.)
  const hn::Half<Group> h;
  const unsigned low = keep & 0xFF;
  const auto first = hn::LoadU(h, wide::kKeptLanes.of[low]);
  const auto second = hn::Add(hn::LoadU(h, wide::kKeptLanes.of[keep >> 8 & 0xFF]), hn::Set(h, 8));
  const auto text = hn::TableLookupBytes(v, hn::Combine(g, second, first));
  hn::StoreU(hn::LowerHalf(h, text), h, out);
  hn::StoreU(hn::UpperHalf(h, text), h, out + std::popcount(low));
  return out + std::popcount(keep & 0xFFFF);
#endif
}

// Writes each lane's one or two bytes, sixteen lanes at a time, as
// `firsts` and `seconds` keep them; gives the end of the text.
HWY_INLINE char* writePairs(V first, V second, std::uint64_t firsts, std::uint64_t seconds,
                            char* out) {
  const Chunk d;
#if HWY_TARGET == HWY_AVX3_DL
  // The two interleaved by one lookup (VBMI), squeezed 32 lanes at a time.
  (void)d;
  const __m512i* paired = reinterpret_cast<const __m512i*>(wide::kLanePlaces.paired);
  constexpr std::uint64_t kEven = 0x5555555555555555;
  for (int half = 0; half < 2; ++half) {
    const int shift = 32 * half;
    const std::uint64_t keep =
        _pdep_u64(firsts >> shift, kEven) | _pdep_u64(seconds >> shift, kEven << 1);
    const __m512i text =
        _mm512_permutex2var_epi8(first.raw, _mm512_load_si512(paired + half), second.raw);
    _mm512_mask_compressstoreu_epi8(out, keep, text);
    out += std::popcount(keep);
  }
  return out;
#else
  const Group g;
  HWY_ALIGN std::uint8_t one[64];
  HWY_ALIGN std::uint8_t two[64];
  hn::Store(first, d, one);
  hn::Store(second, d, two);
  auto* text = reinterpret_cast<std::uint8_t*>(out);
  for (std::size_t at = 0; at < hn::Lanes(d); at += 16) {
    const auto a = hn::Load(g, one + at);
    const auto b = hn::Load(g, two + at);
    const unsigned f = static_cast<unsigned>(firsts >> at);
    const unsigned s = static_cast<unsigned>(seconds >> at);
    const unsigned low = wide::kSpreads.two[f & 0xFF] | wide::kSpreads.two[s & 0xFF] << 1;
    const unsigned high = wide::kSpreads.two[f >> 8 & 0xFF] | wide::kSpreads.two[s >> 8 & 0xFF]
                                                                  << 1;
    text = squeeze(hn::InterleaveLower(g, a, b), low, text);
    text = squeeze(hn::InterleaveUpper(g, a, b), high, text);
  }
  return reinterpret_cast<char*>(text);
#endif
}

// The same with up to three bytes a lane, four lanes to a group of sixteen.
HWY_INLINE char* writeTriples(const V* bytes, const std::uint64_t* keeps, char* out) {
  const Chunk d;
#if HWY_TARGET == HWY_AVX3_DL
  // Each quarter's lanes in their four places by two lookups (VBMI).
  (void)d;
  const __m512i* two = reinterpret_cast<const __m512i*>(wide::kLanePlaces.ofTwo);
  const __m512i* third = reinterpret_cast<const __m512i*>(wide::kLanePlaces.ofThird);
  constexpr std::uint64_t kQuads = 0x1111111111111111;
  for (int q = 0; q < 4; ++q) {
    const int shift = 16 * q;
    const std::uint64_t keep = _pdep_u64(keeps[0] >> shift, kQuads) |
                               _pdep_u64(keeps[1] >> shift, kQuads << 1) |
                               _pdep_u64(keeps[2] >> shift, kQuads << 2);
    __m512i text = _mm512_permutex2var_epi8(bytes[0].raw, _mm512_load_si512(two + q), bytes[1].raw);
    text =
        _mm512_mask_permutexvar_epi8(text, kQuads << 2, _mm512_load_si512(third + q), bytes[2].raw);
    _mm512_mask_compressstoreu_epi8(out, keep, text);
    out += std::popcount(keep);
  }
  return out;
#else
  const Group g;
  const hn::Repartition<std::uint16_t, Group> g16;
  HWY_ALIGN std::uint8_t rows[3][64];
  for (int k = 0; k < 3; ++k) hn::Store(bytes[k], d, rows[k]);
  auto* text = reinterpret_cast<std::uint8_t*>(out);
  for (std::size_t at = 0; at < hn::Lanes(d); at += 16) {
    const auto a = hn::Load(g, rows[0] + at);
    const auto b = hn::Load(g, rows[1] + at);
    const auto c = hn::Load(g, rows[2] + at);
    const auto zero = hn::Zero(g);
    const auto abLow = hn::BitCast(g16, hn::InterleaveLower(g, a, b));
    const auto abHigh = hn::BitCast(g16, hn::InterleaveUpper(g, a, b));
    const auto cLow = hn::BitCast(g16, hn::InterleaveLower(g, c, zero));
    const auto cHigh = hn::BitCast(g16, hn::InterleaveUpper(g, c, zero));
    const hn::Vec<Group> quads[4] = {
        hn::BitCast(g, hn::InterleaveLower(g16, abLow, cLow)),
        hn::BitCast(g, hn::InterleaveUpper(g16, abLow, cLow)),
        hn::BitCast(g, hn::InterleaveLower(g16, abHigh, cHigh)),
        hn::BitCast(g, hn::InterleaveUpper(g16, abHigh, cHigh)),
    };
    for (int q = 0; q < 4; ++q) {
      const int shift = static_cast<int>(at) + 4 * q;
      const unsigned keep = wide::kSpreads.four[keeps[0] >> shift & 15] |
                            wide::kSpreads.four[keeps[1] >> shift & 15] << 1 |
                            wide::kSpreads.four[keeps[2] >> shift & 15] << 2;
      text = squeeze(quads[q], keep, text);
    }
  }
  return reinterpret_cast<char*>(text);
#endif
}

// The bits of the lowest `count` lanes (count from 0 to a chunk's lanes).
HWY_INLINE std::uint64_t lowLanes(int count) {
  if (hn::MaxLanes(Chunk()) < 64) return (std::uint64_t{1} << count) - 1;
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// One piece of a chunk of plain text: the lanes from `from` on, one line's
// (its bytes' offsets `offsets`) up to the next marker, which becomes the
// line end; the lanes after it are garbage the next piece overwrites. Adds
// to `bad` the lanes of the `valid` first that are not plain.
HWY_INLINE void writePlainPiece(const std::uint8_t* from, const std::uint8_t* offsets, int valid,
                                V lineEnds, char* to, std::uint64_t& bad) {
  const Chunk d;
  const hn::RebindToSigned<Chunk> di;
  const V raw = hn::LoadU(d, from);
  const V codes = hn::Sub(raw, hn::Load(d, offsets));
  // Codes 32 to 126 are those whose next code, as a signed byte, is above 32.
  const auto next = hn::BitCast(di, hn::Add(codes, hn::Set(d, 1)));
  bad |= bitsOf(hn::RebindMask(d, hn::Gt(hn::Set(di, 33), next))) & lowLanes(valid);
  const V text = hn::IfThenElse(hn::Eq(raw, hn::Set(d, kLineEndMarker)), lineEnds, codes);
  hn::StoreU(text, d, reinterpret_cast<std::uint8_t*>(to));
}

// The offsets of a line's lanes, for the piece that opens a chunk of each
// row: from its lane 0, or after a follow byte (row 3) from its lane 1.
struct FirstPieceRows {
  const std::uint8_t* of[4];
};
inline constexpr FirstPieceRows kFirstPieceRows{{wide::kOffsetRows.of[0], wide::kOffsetRows.of[2],
                                                 wide::kOffsetRows.of[1], wide::kOffsetRows.of[0]}};

// How many line ends a chunk may hold to go the plain way: two for chunks
// of 32 lanes (AVX2: 73 % of the chunks of a text like the sample sheets).
// None for 16 lanes, where it measured slower on short lines, nor for
// AVX-512, where masks cost nothing and the squeeze little.
constexpr int kMostPlainLineEnds = hn::MaxLanes(Chunk()) == 32 ? 2 : 0;

// A chunk of plain text with at most kMost line ends (the caller counts
// them; the common case), in
// kMost + 1 pieces, one for each line: each loaded again from the sheet
// where its line starts, so that its offsets are one row, and stored where
// its text goes, over the garbage of the piece before. No masks made from
// bits, no squeeze, and no branch on how many line ends there are. Reads up
// to 2 lanes + 1 bytes from `chunk`; gives nothing, having written garbage
// only, where a lane is not plain (or a marker follows a marker).
template <int kMost>
HWY_INLINE char* writePlainChunk(const std::uint8_t* chunk, int row, std::uint64_t markers,
                                 V lineEnds, char* out) {
  const int kLanes = static_cast<int>(hn::Lanes(Chunk()));
  // A bit past the chunk's lanes stands for a marker past its end.
  const std::uint64_t kPast = kLanes < 64 ? std::uint64_t{1} << (kLanes & 63) : 0;
  const int lead = row == 3 ? 1 : 0;
  std::uint64_t bad = markers & (markers << 1 | static_cast<std::uint64_t>(lead));
  std::uint64_t left = markers | kPast;
  // Each piece's first lane in the chunk (past the end where there is no
  // such line: its store then falls past the chunk's text) and its marker.
  int from = lead;
  int end = std::countr_zero(left);
  char* to = out;
  writePlainPiece(chunk + from, kFirstPieceRows.of[row], std::max(end - from, 0), lineEnds, to,
                  bad);
  for (int k = 1; k <= kMost; ++k) {
    // The piece before, its line end included.
    to += std::max(end - from, 0) + 1;
    from = end + 2;
    left = (left & (left - 1)) | kPast;
    end = std::countr_zero(left);
    writePlainPiece(chunk + from, wide::kOffsetRows.of[0], std::max(end - from, 0), lineEnds, to,
                    bad);
  }
  if (bad != 0) return nullptr;
  const std::uint64_t follows = markers & lowLanes(kLanes - 1);
  return out + (kLanes - lead - std::popcount(follows));
}

// One chunk's text; nothing, having written nothing, where the chunk holds
// a damaged byte or a follow byte of 255.
// With VBMI a chunk of plain text goes the way of letters of two bytes but
// in a stretch of chunks nearly all plain (kPlainWay): a branch that chunks
// take one way or the other costs more than it saves. `plains` counts the
// plain chunks.
constexpr bool kStretches = HWY_TARGET == HWY_AVX3_DL;

template <bool kPlainWay>
HWY_INLINE char* writeChunk(const std::uint8_t* chunk, int& row, unsigned& plains,
                            const wide::ChunkRows& rows, const WideLaneText& wide, char lineEnd,
                            char* out) {
  const Chunk d;
  const hn::RebindToSigned<Chunk> di;
  const std::size_t lanes = hn::Lanes(d);
  const std::uint64_t all = lanes >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << lanes) - 1;
  const V raw = hn::LoadU(d, chunk);
  const M markerMask = hn::Eq(raw, hn::Set(d, kLineEndMarker));
  const std::uint64_t markers = bitsOf(markerMask);
  const V lineEnds = hn::Set(d, static_cast<std::uint8_t>(lineEnd));
  // A follow byte opening the chunk.
  const std::uint64_t lead = row == 3 ? 1 : 0;
  const std::uint64_t characters = ~(markers | markers << 1 | lead) & all;
  // The line under way runs up to the first marker.
  const std::uint64_t under = (markers & (0 - markers)) - 1;
  const std::uint64_t one =
      wide::linesAfter(markers & wide::kStartsAtOne, markers) | (under & rows.underOne[row]);
  const std::uint64_t two =
      wide::linesAfter(markers & wide::kStartsAtTwo, markers) | (under & rows.underTwo[row]);
  const int nextRow = rows.next[row][64 - std::countl_zero(markers)];
  V offsets = hn::IfThenElse(maskOf(one), hn::Load(d, wide::kOffsetRows.of[1]),
                             hn::Load(d, wide::kOffsetRows.of[0]));
  offsets = hn::IfThenElse(maskOf(two), hn::Load(d, wide::kOffsetRows.of[2]), offsets);
  const V codes = hn::Sub(raw, offsets);
  // A damaged byte, below its offset, is left to the baseline steps.
  const std::uint64_t damaged =
      characters & bitsOf(hn::Ne(hn::SaturatedSub(offsets, raw), hn::Zero(d)));
  if ((damaged | (markers & (markers << 1 | lead))) != 0) return nullptr;
  const auto signedCodes = hn::BitCast(di, codes);
  const M highMask = hn::RebindMask(d, hn::Lt(signedCodes, hn::Zero(di)));
  const std::uint64_t high = characters & bitsOf(highMask);
  const std::uint64_t plain = bitsOf(hn::RebindMask(
      d, hn::And(hn::Gt(signedCodes, hn::Set(di, 31)), hn::Ne(signedCodes, hn::Set(di, 127)))));
  const std::uint64_t others = characters & ~plain & ~high;
  row = nextRow;
  const std::uint64_t firsts = characters | markers;
  const bool plainChunk = (others | high) == 0;
  // Laid out as the common way: out of line it cost plain text a fifth.
  plains += plainChunk ? 1 : 0;
  if ((kPlainWay || !kStretches) && plainChunk) [[likely]] {
    // Plain text and line ends.
    const V text = hn::IfThenElse(markerMask, lineEnds, codes);
    auto* at = reinterpret_cast<std::uint8_t*>(out);
    if (firsts == all) {
      hn::StoreU(text, d, at);
      return out + lanes;
    }
#if HWY_TARGET == HWY_AVX3_DL
    std::uint8_t keep[8];
    std::memcpy(keep, &firsts, sizeof keep);
    return out + hn::CompressBitsStore(text, keep, d, at);
#else
    HWY_ALIGN std::uint8_t lanesOf[64];
    hn::Store(text, d, lanesOf);
    for (std::size_t group = 0; group < lanes; group += 16) {
      at = squeeze(hn::Load(Group(), lanesOf + group), static_cast<unsigned>(firsts >> group), at);
    }
    return reinterpret_cast<char*>(at);
#endif
  }
  const V index = hn::And(codes, hn::Set(d, 0x7F));
  if (others == 0) {
    const V lead2 = lookUp128(wide.bytes[0] + 128, index);
    // A character of three bytes starts with a byte from 0xE0 on.
    const V top = hn::Set(d, 0xE0);
    const std::uint64_t long3 = high & bitsOf(hn::Eq(hn::And(lead2, top), top));
    if (long3 == 0) {
      const V first = hn::IfThenElse(markerMask, lineEnds, hn::IfThenElse(highMask, lead2, codes));
      const V second = hn::IfThenElseZero(highMask, lookUp128(wide.bytes[1] + 128, index));
      return writePairs(first, second, firsts, high, out);
    }
  }
  // Any code: each of its bytes from the tables of all 256.
  V bytes[3];
  std::uint64_t keeps[3] = {firsts, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const V low = lookUp128(wide.bytes[k], index);
    const V upper = lookUp128(wide.bytes[k] + 128, index);
    bytes[k] = hn::IfThenElse(highMask, upper, low);
    if (k > 0) keeps[k] = characters & bitsOf(hn::Ne(bytes[k], hn::Zero(d)));
  }
  bytes[0] = hn::IfThenElse(markerMask, lineEnds, bytes[0]);
  return writeTriples(bytes, keeps, out);
}

// Chunks from data + i up to `stop` while the step takes them; false where
// it left one.
template <bool kPlainWay>
HWY_INLINE bool writeStretch(const std::uint8_t* data, std::size_t& i, std::size_t stop, int& row,
                             unsigned& plains, const wide::ChunkRows& rows,
                             const WideLaneText& wide, char lineEnd, char*& out) {
  const std::size_t lanes = hn::Lanes(Chunk());
  while (i + lanes <= stop) {
    char* end = writeChunk<kPlainWay>(data + i, row, plains, rows, wide, lineEnd, out);
    if (end == nullptr) return false;
    out = end;
    i += lanes;
  }
  return true;
}

std::size_t writeChunks(const std::uint8_t* data, std::size_t i, std::size_t size, int& row,
                        const WideLaneText& wide, char lineEnd, char*& out) {
  const std::size_t lanes = hn::Lanes(Chunk());
  static const wide::ChunkRows rows(static_cast<int>(lanes));
  char* text = out;
  int r = row;
  unsigned plains = 0;
  if constexpr (kStretches) {
    // Stretches of 32 chunks, each the way the one before suits: the plain
    // way after one of at least 24 plain chunks.
    constexpr unsigned kStretch = 32;
    bool plainWay = false;
    while (true) {
      const std::size_t stop = std::min(size, i + kStretch * lanes);
      plains = 0;
      const bool all =
          plainWay ? writeStretch<true>(data, i, stop, r, plains, rows, wide, lineEnd, text)
                   : writeStretch<false>(data, i, stop, r, plains, rows, wide, lineEnd, text);
      if (!all || i + lanes > size) break;
      plainWay = plains >= kStretch - 8;
    }
  } else {
    const V lineEnds = hn::Set(Chunk(), static_cast<std::uint8_t>(lineEnd));
    // The plain way reads up to two chunks and two bytes.
    while (i + 2 * lanes + 2 <= size) {
      const V raw = hn::LoadU(Chunk(), data + i);
      const std::uint64_t markers = bitsOf(hn::Eq(raw, hn::Set(Chunk(), kLineEndMarker)));
      // Stored bytes from 128 to 254 (codes from 124 on, nearly all of them
      // letters of two bytes or more).
      const std::uint64_t high = bitsOf(hn::RebindMask(
          Chunk(), hn::Lt(hn::BitCast(Signed(), raw), hn::Set(Signed(), std::int8_t{-1}))));
      // More line ends than the plain way takes, and such bytes, are told
      // before it is tried.
      char* end =
          kMostPlainLineEnds > 0 && std::popcount(markers) <= kMostPlainLineEnds && high == 0
              ? writePlainChunk<kMostPlainLineEnds>(data + i, r, markers, lineEnds, text)
              : nullptr;
      if (end != nullptr) {
        r = rows.next[r][64 - std::countl_zero(markers)];
      } else {
        int other = r;
        end = writeChunk<true>(data + i, other, plains, rows, wide, lineEnd, text);
        if (end == nullptr) break;
        r = other;
      }
      text = end;
      i += lanes;
    }
    writeStretch<true>(data, i, size, r, plains, rows, wide, lineEnd, text);
  }
  row = r;
  out = text;
  return i;
}

}  // namespace

WideLoop wideLoop() { return {HWY_TARGET, hn::Lanes(Chunk()), &writeChunks}; }
#endif

}  // namespace HWY_NAMESPACE
}  // namespace tk
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tk {

namespace {

HWY_EXPORT(wideLoop);

const std::vector<WideLoop>& runnableWideLoops() {
  static const std::vector<WideLoop> loops = [] {
    // The run-time dispatch's choice, then each target this processor has,
    // each chosen in turn by limiting the targets the dispatch sees.
    std::vector<WideLoop> found;
    auto add = [&found](WideLoop loop) {
      if ((loop.target & (HWY_EMU128 | HWY_SCALAR)) != 0) return;  // the baseline loop is better
      for (const WideLoop& known : found)
        if (known.target == loop.target) return;
      found.push_back(loop);
    };
    add(HWY_DYNAMIC_DISPATCH(wideLoop)());
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
      hwy::SetSupportedTargetsForTest(target);
      hwy::GetChosenTarget().Update(hwy::SupportedTargets());
      add(HWY_DYNAMIC_DISPATCH(wideLoop)());
    }
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    return found;
  }();
  return loops;
}

std::string wideTargetName(std::int64_t target) {
  std::string name = hwy::TargetName(target);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::int64_t wideTargetNamed(const std::string& name) {
  for (int bit = 0; bit < 63; ++bit) {
    const std::int64_t target = std::int64_t{1} << bit;
    if (name != "unknown" && wideTargetName(target) == name) return target;
  }
  return 0;
}

std::int64_t fastestWideTarget() {
  // AVX-512 with VBMI2 (see docs/performance.md).
  for (const WideLoop& loop : runnableWideLoops())
    if (loop.target == HWY_AVX3_DL) return loop.target;
  return 0;
}

constexpr WideLoopSource kSource{&runnableWideLoops, &wideTargetName, &wideTargetNamed,
                                 &fastestWideTarget};

// Offered as the program loads, before its main.
[[maybe_unused]] const bool kOffered = (offerWideLoops(kSource), true);

}  // namespace

}  // namespace tk
#endif  // HWY_ONCE
