/*
 * Cuts each write into runs of bytes on one page and forwards the picked runs, keeping the
 * splitter in step with exactly the bytes reported as taken.
 */
#include "printer/page_range_sink.h"

namespace tk {

bool PageRangeSink::tryOpen(const std::string& title, int widestLine) {
  if (!ForwardingSink::tryOpen(title, widestLine)) return false;
  splitter_ = PageSplitter(linesPerPage_);
  return true;
}

std::size_t PageRangeSink::samePage(const char* data, std::size_t start, std::size_t size,
                                    std::uint64_t& page) {
  page = splitter_.take(data[start]);
  std::size_t end = start + 1;
  for (; end < size; ++end) {
    // take() has already turned the page when it reports a new one, so that byte is undone for the
    // next run to take again.
    PageSplitter before = splitter_;
    if (splitter_.take(data[end]) != page) {
      splitter_ = before;
      break;
    }
  }
  return end;
}

std::size_t PageRangeSink::writeSome(const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const PageSplitter atStart = splitter_;
    std::uint64_t page = 0;
    std::size_t end = samePage(data, done, size, page);
    if (!pageSelected(pages_, page)) {
      done = end;
      continue;
    }
    std::size_t took = inner().writeSome(data + done, end - done);
    if (took < end - done) {
      // The splitter goes back to where the destination stopped taking.
      splitter_ = atStart;
      // With 10 bytes offered and 4 taken, only those 4 are counted; the caller's retry brings the
      // other 6 again.
      for (std::size_t i = done; i < done + took; ++i) splitter_.take(data[i]);
      return done + took;
    }
    done = end;
  }
  return size;
}

}  // namespace tk
