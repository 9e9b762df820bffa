// Pages picked from a printout (--pages): only the bytes of the pages asked
// for go on to the destination, whatever kind it is, so that page 3 of a
// file is page 3 on paper and in a PDF. Pages are counted across every
// printout the sink is given until tryOpen() starts over.
#ifndef THORNKEEPER_PRINTER_PAGE_RANGE_SINK_H_
#define THORNKEEPER_PRINTER_PAGE_RANGE_SINK_H_

#include <memory>
#include <vector>

#include "printer/forwarding_sink.h"
#include "printer/page_range.h"

namespace tk {

class PageRangeSink final : public ForwardingSink {
 public:
  // REQUIRES: `pages` is not empty.
  // `linesPerPage` as the printout's pages have them (PageSplitter).
  PageRangeSink(std::unique_ptr<PrinterSink> destination, std::vector<PageRange> pages,
                int linesPerPage = PageSplitter::kLinesPerPage)
      : ForwardingSink(std::move(destination)),
        pages_(std::move(pages)),
        splitter_(linesPerPage),
        linesPerPage_(linesPerPage) {}

  bool tryOpen(const std::string& title, int widestLine) override;
  // Takes the bytes of pages not asked for at once; of the rest, what the
  // destination takes.
  std::size_t writeSome(const char* data, std::size_t size) override;

 private:
  // The bytes from `start` that go on one page, from `splitter_` on; the
  // splitter is left after them.
  std::size_t samePage(const char* data, std::size_t start, std::size_t size, std::uint64_t& page);

  std::vector<PageRange> pages_;
  PageSplitter splitter_;
  int linesPerPage_;
};

// Takes printouts and keeps only their measure, for learning a printout's
// pages and widest line before any of it goes to the destination: pages are
// counted across every printout it is given, the widest line is the widest
// any of them announced.
class PageCountSink final : public PrinterSink {
 public:
  // `cp437` is the destination's, so that the printout is made as it
  // will be made for it.
  explicit PageCountSink(bool cp437, int linesPerPage = PageSplitter::kLinesPerPage)
      : cp437_(cp437), splitter_(linesPerPage) {}

  bool tryOpen(const std::string&, int widestLine) override {
    if (widestLine > widestLine_) widestLine_ = widestLine;
    return true;
  }
  std::size_t writeSome(const char* data, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) splitter_.take(data[i]);
    return size;
  }
  bool tryClose() override { return true; }
  WaitSet waitSet() const override { return {}; }
  void releaseReserve() override {}
  void abandon() noexcept override {}
  SinkTraits traits() const override { return {.cp437 = cp437_, .widestLineFirst = true}; }

  std::uint64_t pages() const { return splitter_.pages(); }
  int widestLine() const { return widestLine_; }

 private:
  bool cp437_;
  PageSplitter splitter_;
  int widestLine_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PAGE_RANGE_SINK_H_
