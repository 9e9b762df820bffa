// The page splitter, which picks pages of a printout in the program, against
// the pager that lays a printout out in a PDF file: a page is the same page
// on paper, in a file and in a PDF.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "printer/page_range.h"
#include "printhelper/pdf_pager.h"
#include "testing/random_printout.h"

namespace tk {
namespace {

// Counts the pages the PDF pager begins, and where each glyph goes.
class PageCounter : public PageCanvas {
 public:
  void beginPage() override { ++pages; }
  void glyph(int, int, char32_t) override { glyphPages.push_back(pages); }
  void endPage() override {}
  std::uint64_t pages = 0;
  std::vector<std::uint64_t> glyphPages;
};

TEST(PageSplitter, PagesAsThePdfPagerLaysThemOut) {
  std::mt19937 random(24);
  for (int round = 0; round < 300; ++round) {
    std::string stream = randomPrintout(random);
    PageCounter counter;
    TextPager pager(counter, PageSplitter::kLinesPerPage);
    PageSplitter splitter;
    std::vector<std::uint64_t> glyphPages;
    std::string_view rest = stream;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      std::uint64_t page = splitter.take(stream[i]);
      // A glyph's page is the page of its first byte.
      auto byte = static_cast<unsigned char>(stream[i]);
      if (byte > ' ' && (byte & 0xC0) != 0x80) glyphPages.push_back(page);
    }
    pager.feed(rest);
    pager.finish();
    ASSERT_EQ(splitter.pages(), pager.pages()) << round;
    ASSERT_EQ(glyphPages, counter.glyphPages) << round;
  }
}

}  // namespace
}  // namespace tk
