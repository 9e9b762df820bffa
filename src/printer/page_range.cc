#include "printer/page_range.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/wide_search.h"

namespace tk {
namespace {

#if defined(__x86_64__)
// Where a block stops the page: at its first form feed, or at its line end
// that is the `left`-th, whichever comes first.
inline unsigned stopInBlock(unsigned lineEnds, unsigned feeds, int left) {
  for (int n = left - 1; n > 0 && lineEnds != 0; --n) lineEnds &= lineEnds - 1;
  return static_cast<unsigned>(std::countr_zero(feeds | (lineEnds & -lineEnds)));
}

// The bytes from `data` on up to the first form feed or the line end that
// fills the page (the one that would make `lines` reach `limit`), a block
// at a time; `lines` counts their line ends. Less than a block before
// `size` is left too.
std::size_t insidePageSse2(const char* data, std::size_t size, int& lines, int limit) {
  const __m128i lineEnd = _mm_set1_epi8('\n'), feed = _mm_set1_epi8('\f');
  std::size_t i = 0;
  int count = lines;
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineEnd)));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed)));
    if (feeds != 0 || count + std::popcount(ends) >= limit) {
      const unsigned at = stopInBlock(ends, feeds, limit - count);
      lines = count + std::popcount(ends & ((1u << at) - 1));
      return i + at;
    }
    count += std::popcount(ends);
  }
  lines = count;
  return i;
}

[[gnu::target("avx2,popcnt")]] std::size_t insidePageAvx2(const char* data, std::size_t size,
                                                          int& lines, int limit) {
  const __m256i lineEnd = _mm256_set1_epi8('\n'), feed = _mm256_set1_epi8('\f');
  std::size_t i = 0;
  int count = lines;
  for (; i + 32 <= size; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const auto ends =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, lineEnd)));
    const auto feeds = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, feed)));
    if (feeds != 0 || count + std::popcount(ends) >= limit) {
      const unsigned at = stopInBlock(ends, feeds, limit - count);
      lines = count + std::popcount(ends & ((1u << at) - 1));
      return i + at;
    }
    count += std::popcount(ends);
  }
  lines = count;
  return i;
}

std::size_t insidePage(const char* data, std::size_t size, int& lines, int limit, PageScan scan) {
  return scan == PageScan::kAvx2 ? insidePageAvx2(data, size, lines, limit)
                                 : insidePageSse2(data, size, lines, limit);
}
#else
std::size_t insidePage(const char* data, std::size_t size, int& lines, int limit, PageScan) {
  std::size_t i = 0;
  for (; i < size; ++i) {
    if (data[i] == '\f' || (data[i] == '\n' && lines + 1 >= limit)) break;
    if (data[i] == '\n') ++lines;
  }
  return i;
}
#endif

// No printout has this many pages; a longer number is a typing mistake.
constexpr std::uint64_t kMaxPage = 999999999;

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> pageNumber(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  std::uint64_t page = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  if (error != std::errc() || page < 1 || page > kMaxPage) return std::nullopt;
  return page;
}

// Built up piece by piece: g++ 12 warns wrongly about "'" + string in
// optimised builds.
std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// Why `number`, which is no page number, is none: too large, or not a
// number from 1 at all (`what` says where it stands in the item).
std::string notAPage(std::string_view item, std::string_view number, const char* what) {
  if (allDigits(number) && number.find_first_not_of('0') != std::string_view::npos) {
    return quoted(number) + " is too large: no printout has more than " + std::to_string(kMaxPage) +
           " pages";
  }
  return quoted(item) + " does not " + what + " with a page number from 1";
}

// One item of the list: N, N-M or N-.
std::optional<PageRange> parseItem(std::string_view item, std::string& error) {
  const std::size_t dash = item.find('-');
  std::optional<std::uint64_t> first = pageNumber(item.substr(0, dash));
  if (!first) {
    error = notAPage(item, item.substr(0, dash), "begin");
    return std::nullopt;
  }
  if (dash == std::string_view::npos) return PageRange{*first, *first};
  std::string_view rest = item.substr(dash + 1);
  if (rest.empty()) return PageRange{*first, 0};
  std::optional<std::uint64_t> last = pageNumber(rest);
  if (!last) {
    error = notAPage(item, rest, "end");
    return std::nullopt;
  }
  if (*last < *first) {
    error = quoted(item) + " runs backwards: write " + std::to_string(*last) + "-" +
            std::to_string(*first);
    return std::nullopt;
  }
  return PageRange{*first, *last};
}

}  // namespace

std::vector<PageScan> runnablePageScans() {
  if (avx2SearchRuns()) return {PageScan::kBaseline, PageScan::kAvx2};
  return {PageScan::kBaseline};
}

PageScan chosenPageScan() { return avx2SearchChosen() ? PageScan::kAvx2 : PageScan::kBaseline; }

void PageSplitter::takeAll(const char* data, std::size_t size, PageScan scan) {
  std::size_t i = 0;
  while (i < size) {
    if (edge_ == Edge::kNone && used_ && lines_ < linesPerPage_) {
      i += insidePage(data + i, size - i, lines_, linesPerPage_, scan);
      // The byte it stops at, or the bytes after its last whole block.
      if (i < size) take(data[i++]);
    } else {
      take(data[i++]);
    }
  }
}

std::optional<std::vector<PageRange>> parsePageRanges(std::string_view text, std::string& error) {
  std::vector<PageRange> ranges;
  if (text.empty()) {
    error = "the list of pages is empty";
    return std::nullopt;
  }
  if (text.find_first_of(" \t") != std::string_view::npos) {
    std::string joined(text);
    std::erase_if(joined, [](char c) { return c == ' ' || c == '\t'; });
    std::string ignored;
    error = "a blank is not allowed";
    if (!joined.empty() && parsePageRanges(joined, ignored)) error += ": write " + quoted(joined);
    return std::nullopt;
  }
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    if (item.empty()) {
      error = "a page is missing between two commas or at an end";
      return std::nullopt;
    }
    std::optional<PageRange> range = parseItem(item, error);
    if (!range) return std::nullopt;
    ranges.push_back(*range);
    if (comma == std::string_view::npos) return ranges;
    text.remove_prefix(comma + 1);
  }
}

bool pageSelected(const std::vector<PageRange>& ranges, std::uint64_t page) {
  if (ranges.empty()) return true;
  return std::any_of(ranges.begin(), ranges.end(), [page](const PageRange& range) {
    return page >= range.first && (range.last == 0 || page <= range.last);
  });
}

std::uint64_t highestNamedPage(const std::vector<PageRange>& ranges) {
  std::uint64_t highest = 0;
  // An open range's last is 0 and cannot raise the maximum: "7-,2" gives 7.
  for (const PageRange& range : ranges) highest = std::max({highest, range.first, range.last});
  return highest;
}

}  // namespace tk
