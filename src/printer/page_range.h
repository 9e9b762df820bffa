// Pages of a printout as the program pages it, and the pages a user picks
// from it as lp takes them ("3", "2-4", "1,3,5-"). Plain data and
// arithmetic: the page-picking sink and the command line share them.
#ifndef THORNKEEPER_PRINTER_PAGE_RANGE_H_
#define THORNKEEPER_PRINTER_PAGE_RANGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/page_geometry.h"

namespace tk {

struct PageRange {
  std::uint64_t first = 1;  // from 1
  std::uint64_t last = 0;   // at least first; 0: to the end of the printout
};

// The ranges of a page list: numbers and ranges N-M or N- parted by
// commas, no blanks. Nothing when `text` is no such list; `error` then says
// what is wrong with it, in words for the user.
std::optional<std::vector<PageRange>> parsePageRanges(std::string_view text, std::string& error);

// Whether `page` (from 1) is one of `ranges`; every page is, for no ranges.
bool pageSelected(const std::vector<PageRange>& ranges, std::uint64_t page);

// The highest page that `ranges` name by its number (the first page of a
// range that runs to the end); 0 for no ranges.
std::uint64_t highestNamedPage(const std::vector<PageRange>& ranges);

// The loops that count the line ends inside a page, a block at a time: the
// baseline one (SSE2 on x86-64), and one for AVX2 where the processor has
// it, which runs unless THORNKEEPER_VECTOR is "baseline".
enum class PageScan : std::uint8_t { kBaseline, kAvx2 };
// This processor's, the baseline one first.
std::vector<PageScan> runnablePageScans();
PageScan chosenPageScan();

// Which page each byte of a printout goes on, as a line printer and the PDF
// pager put them: a form feed ends its page, with the line end right after
// it (its own); a page that holds 55 line ends ends before anything but a
// form feed follows. A fold is a line end like any other.
class PageSplitter {
 public:
  static constexpr int kLinesPerPage = kPrintedPageLines;

  // `linesPerPage`: more where every page has a header above its lines.
  explicit PageSplitter(int linesPerPage = kLinesPerPage) : linesPerPage_(linesPerPage) {}

  // The page, from 1, that `byte` goes on; each byte in the printout's order.
  std::uint64_t take(char byte) {
    if (edge_ == Edge::kEjecting && (byte == '\r' || byte == '\n')) {
      if (byte == '\n') edge_ = Edge::kEnded;
      return page_;
    }
    if (edge_ != Edge::kNone || (lines_ == linesPerPage_ && byte != '\f')) newPage();
    used_ = true;
    if (byte == '\n') {
      ++lines_;
    } else if (byte == '\f') {
      edge_ = Edge::kEjecting;
    }
    return page_;
  }
  // As take() for each byte of `data`, but fast over the bytes inside a
  // page, which change nothing but a line end and a form feed: a block of
  // them at a time, its line ends counted at once.
  void takeAll(const char* data, std::size_t size, PageScan scan = chosenPageScan());
  // The pages that hold a byte so far.
  std::uint64_t pages() const { return used_ ? page_ : 0; }

 private:
  // After a form feed: before its line end, and after it.
  enum class Edge { kNone, kEjecting, kEnded };

  void newPage() {
    ++page_;
    lines_ = 0;
    edge_ = Edge::kNone;
  }

  int linesPerPage_;
  std::uint64_t page_ = 1;
  int lines_ = 0;
  Edge edge_ = Edge::kNone;
  bool used_ = false;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PAGE_RANGE_H_
