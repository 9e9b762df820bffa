#include "reading/sheet_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/wide_search.h"

namespace tk {
namespace {

void fillWindow(ReadingState& state, std::uint64_t position) {
  std::uint64_t left = state.length - position + 1;
  std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(left, ReadingState::kWindowSize));
  state.window.resize(want);
  std::size_t got =
      state.file->readAt(position - 1, state.window.data(), want, Location::kSheetRead);
  if (got < want) {
    state.window.clear();
    fail(ErrorCode::kPastEnd, Location::kSheetRead, "the sheet file became shorter");
  }
  state.windowStart = position;
}

}  // namespace

ReadingState openSheet(FileSystem& files, const std::string& name) {
  ReadingState state;
  // Text runs read a little past the window's end; what they find there
  // never counts, but it is set.
  state.window.reserve(ReadingState::kWindowSize + SheetTextStyle::kReadSlack);
  std::memset(state.window.data(), 0, state.window.capacity());
  state.file = files.open(name, Location::kSheetOpen);
  state.length = state.file->size();
  return state;
}

std::uint8_t sheetByteAfterRefill(ReadingState& state, std::uint64_t position) {
  fillWindow(state, position);
  return static_cast<std::uint8_t>(state.window[0]);
}

TextRun nextTextRun(ReadingState& state, const SheetTextStyle& style, TextCursor& cursor,
                    TextLimits limits, std::size_t limit, char* out) {
  if (state.position >= state.length || limit == 0) return {0, out, TextStop::kAllTaken};
  std::uint64_t next = state.position + 1;
  sheetByteAt(state, next);  // brings the window to the next byte
  std::size_t offset = static_cast<std::size_t>(next - state.windowStart);
  std::size_t count =
      std::min<std::uint64_t>({limit, state.window.size() - offset, state.length - state.position});
  cursor.phase = state.phase;
  cursor.follow = false;
  TextRun run = style.write(reinterpret_cast<const std::uint8_t*>(state.window.data()) + offset,
                            count, cursor, limits, out);
  // A follow byte past the run is never read: it counts as taken, as it
  // does for nextSheetItem.
  state.position += run.taken + (cursor.follow ? 1 : 0);
  state.phase = cursor.phase;
  cursor.follow = false;
  return run;
}

bool seekLineStart(ReadingState& state, std::uint64_t start) {
  state.position = start;
  state.phase = 0;
  while (state.position < state.length) {
    // Search the window a run at a time rather than byte by byte: a sheet
    // without markers may be gigabytes long.
    std::uint64_t from = state.position + 1;
    sheetByteAt(state, from);
    const char* begin = state.window.data() + (from - state.windowStart);
    const char* end = state.window.data() + state.window.size();
    const void* hit = std::memchr(begin, static_cast<char>(kLineEndMarker), end - begin);
    if (hit == nullptr) {
      state.position = state.windowStart + state.window.size() - 1;
      continue;
    }
    state.position = from + (static_cast<const char*>(hit) - begin) + 1;  // the follow byte
    return true;
  }
  state.position = std::max(state.position, state.length) + 1;
  return false;
}

namespace {

// The characters of the line at `start` with `length` stored bytes: all
// but the page breaks among them, counted up to `enough`.
std::uint64_t charactersInLine(ReadingState& state, std::uint64_t start, std::uint64_t length,
                               std::uint64_t enough) {
  std::uint64_t characters = 0;
  for (std::uint64_t i = 0; i < length && characters < enough; ++i) {
    int code = static_cast<int>(sheetByteAt(state, start + i)) - kScrambleOffsets[i % 3];
    characters += code != kPageBreakCode;
  }
  return characters;
}

}  // namespace

namespace {

std::uint64_t loadWord(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether any byte of `word` is 255 or at most `highest` (below 128).
bool mayEndLineOrPage(std::uint64_t word, std::uint8_t highest) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t low = (word - kOnes * (highest + 1u)) & ~word & kHighs;
  std::uint64_t full = ~word;
  std::uint64_t marker = (full - kOnes) & ~full & kHighs;
  return (low | marker) != 0;
}

// A page count's progress through plain lines.
struct LinesTaken {
  const std::uint8_t* at;
  const std::uint8_t* lastMarker;  // nothing where none was passed
};

#if defined(__x86_64__)

// The bits of a block of 32 bytes that are markers, and that are at most
// `highest`.
[[gnu::target("avx2")]] inline void markBytes(const std::uint8_t* at, __m256i highest,
                                              std::uint64_t& markers, std::uint64_t& low) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  markers = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(-1))));
  low = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(block, highest), block)));
}

// Passes blocks of 64 bytes from `at` whose only bytes that can end a line
// or a page are markers and their follow bytes (none of them 255), while
// the lines they end leave the page short of `linesPerPage`; counts those
// in `lines`. A marker in a block's last byte has its follow byte in the
// next block; where that block is left, the marker is left with it.
[[gnu::target("avx2,popcnt,lzcnt")]] LinesTaken passPlainLines(const std::uint8_t* at,
                                                               const std::uint8_t* end, int& lines,
                                                               int linesPerPage,
                                                               std::uint8_t highest) {
  const __m256i highestBytes = _mm256_set1_epi8(static_cast<char>(highest));
  const std::uint8_t* lastMarker = nullptr;
  int count = lines;
  std::uint64_t carried = 0;  // the block opens with a follow byte
  for (; end - at >= 64; at += 64) {
    std::uint64_t markers, low, upperMarkers, upperLow;
    markBytes(at, highestBytes, markers, low);
    markBytes(at + 32, highestBytes, upperMarkers, upperLow);
    markers |= upperMarkers << 32;
    low |= upperLow << 32;
    const std::uint64_t follows = markers << 1 | carried;
    const int ends = std::popcount(markers);
    if (((low & ~follows) | (markers & follows)) != 0 || count + ends >= linesPerPage) {
      break;
    }
    if (markers != 0) lastMarker = at + 63 - std::countl_zero(markers);
    carried = markers >> 63;
    count += ends;
  }
  if (carried != 0) {
    // Back to the marker before the block left, which the reading after
    // this takes with its follow byte.
    --at;
    --count;
  }
  lines = count;
  return {at, lastMarker};
}
#else

LinesTaken passPlainLines(const std::uint8_t* at, const std::uint8_t*, int&, int, std::uint8_t) {
  return {at, nullptr};
}
#endif

}  // namespace

bool wideSearchRuns() { return avx2SearchRuns(); }

std::uint64_t printedSheetPages(ReadingState& state, int linesPerPage) {
  return printedSheetPages(state, linesPerPage, avx2SearchChosen());
}

std::uint64_t printedSheetPages(ReadingState& state, int linesPerPage, bool wideSearch) {
  // Only a marker or a stored byte of 16 or less can end a line or a page:
  // a page break is code 12 plus its phase's offset, at most 4.
  constexpr std::uint8_t kHighestBreak = kPageBreakCode + 4;
  const std::uint64_t savedPosition = state.position;
  const int savedPhase = state.phase;
  std::uint64_t pages = 1;
  int lines = 0;
  std::uint64_t lineStart = 1;
  std::uint64_t position = 1;
  while (position <= state.length) {
    sheetByteAt(state, position);
    const auto* window = reinterpret_cast<const std::uint8_t*>(state.window.data());
    const std::uint64_t windowEnd =
        std::min(state.windowStart + state.window.size(), state.length + 1);
    const std::uint8_t* at = window + (position - state.windowStart);
    const std::uint8_t* end = window + (windowEnd - state.windowStart);
    while (at < end) {
      if (wideSearch) {
        // Whole lines of plain text, 32 bytes at a time.
        const LinesTaken taken = passPlainLines(at, end, lines, linesPerPage, kHighestBreak);
        at = taken.at;
        if (taken.lastMarker != nullptr) {
          lineStart = state.windowStart + static_cast<std::uint64_t>(taken.lastMarker - window) + 2;
        }
      }
      // Eight bytes at a time past the plain text between the bytes sought.
      while (end - at >= 8 && !mayEndLineOrPage(loadWord(at), kHighestBreak)) at += 8;
      if (at == end) break;
      std::uint8_t byte = *at;
      if (byte > kHighestBreak && byte != kLineEndMarker) {
        ++at;
        continue;
      }
      std::uint64_t here = state.windowStart + static_cast<std::uint64_t>(at - window);
      if (byte == kLineEndMarker) {
        if (++lines == linesPerPage) {
          ++pages;
          lines = 0;
        }
        lineStart = here + 2;  // past the marker and its follow byte
        at += 2;
        continue;
      }
      if (byte - kScrambleOffsets[(here - lineStart) % 3] == kPageBreakCode) {
        ++pages;
        lines = 0;
      }
      ++at;
    }
    position = state.windowStart + static_cast<std::uint64_t>(at - window);
  }
  state.position = savedPosition;
  state.phase = savedPhase;
  return pages;
}

std::uint64_t widestSheetLine(ReadingState& state, std::uint64_t enough) {
  const std::uint64_t savedPosition = state.position;
  const int savedPhase = state.phase;
  std::uint64_t widest = 0;
  std::uint64_t lineStart = 1;
  std::uint64_t from = 1;
  while (widest < enough && lineStart <= state.length) {
    std::uint64_t lineEnd = state.length + 1;  // a last line without a marker
    if (from <= state.length) {
      sheetByteAt(state, from);
      const char* begin = state.window.data() + (from - state.windowStart);
      const char* end = state.window.data() + state.window.size();
      const void* hit = std::memchr(begin, static_cast<char>(kLineEndMarker), end - begin);
      if (hit == nullptr) {
        from = state.windowStart + state.window.size();
        continue;
      }
      lineEnd = from + (static_cast<const char*>(hit) - begin);
    }
    std::uint64_t length = lineEnd - lineStart;
    if (length > widest) {
      widest = std::max(widest, charactersInLine(state, lineStart, length, enough));
    }
    lineStart = lineEnd + 2;  // past the marker and its follow byte
    from = lineStart;
  }
  state.position = savedPosition;
  state.phase = savedPhase;
  return widest;
}

}  // namespace tk
