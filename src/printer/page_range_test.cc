#include "printer/page_range.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "printer/blocking_sink.h"
#include "printer/page_range_sink.h"
#include "testing/random_printout.h"

namespace tk {
namespace {

// A list that does not parse fails the test but does not stop it: value_or goes on with no ranges,
// which pick every page.
std::vector<PageRange> ranges(const char* text) {
  std::string error;
  auto parsed = parsePageRanges(text, error);
  EXPECT_TRUE(parsed) << text << ": " << error;
  return parsed.value_or(std::vector<PageRange>{});
}

TEST(PageRange, ListsAsLpTakesThem) {
  const struct {
    const char* list;
    std::vector<std::uint64_t> picked;  // of pages 1 to 8
    std::uint64_t highest;
  } cases[] = {
      {"3", {3}, 3},          {"2-4", {2, 3, 4}, 4},     {"1,3,5-", {1, 3, 5, 6, 7, 8}, 5},
      {"7-,2", {2, 7, 8}, 7}, {"4-4,1-2", {1, 2, 4}, 4},
  };
  for (const auto& c : cases) {
    std::vector<PageRange> parsed = ranges(c.list);
    std::vector<std::uint64_t> picked;
    for (std::uint64_t page = 1; page <= 8; ++page) {
      if (pageSelected(parsed, page)) picked.push_back(page);
    }
    EXPECT_EQ(picked, c.picked) << c.list;
    EXPECT_EQ(highestNamedPage(parsed), c.highest) << c.list;
  }
  EXPECT_TRUE(pageSelected({}, 99));
  EXPECT_EQ(highestNamedPage({}), 0u);
}

TEST(PageSplitter, AFormFeedTakesItsLineEndAlong) {
  PageSplitter splitter;
  std::string pages;
  // Each digit is the page of one character. The second of two form feeds in a row makes page 3,
  // which holds nothing else, and c starts page 4.
  for (char c : std::string("a\r\n\f\r\nb\f\fc"))
    pages += static_cast<char>('0' + splitter.take(c));
  EXPECT_EQ(pages, "1111112234");
  EXPECT_EQ(splitter.pages(), 4u);
  EXPECT_EQ(PageSplitter().pages(), 0u);
  // A full page ends at a form feed right after it, without a blank page.
  PageSplitter full;
  // 55 line ends fill page 1 without ending it. The form feed and its line end still go on page 1,
  // and the blank opens page 2.
  for (int line = 0; line < PageSplitter::kLinesPerPage; ++line) full.take('\n');
  EXPECT_EQ(full.take('\f'), 1u);
  EXPECT_EQ(full.take('\r'), 1u);
  EXPECT_EQ(full.take('\n'), 1u);
  EXPECT_EQ(full.take(' '), 2u);
}

// Taken in pieces, a printout is paged as byte by byte: line ends, form
// feeds with their line ends, full pages and blank ones, at every cut.
TEST(PageSplitter, TakenInPiecesAsByteByByte) {
  std::string text;
  // Short lines, and long ones that fill whole blocks of the scan.
  for (int line = 0; line < 120; ++line) {
    text += line % 37 == 36 ? "  \f\r\n"
            : line % 5 == 0 ? std::string(70, 'x') + "\r\n"
                            : "a line\r\n";
  }
  text += std::string(55, '\n') + "\f\f\r\nlast";
  PageSplitter single;
  for (char c : text) single.take(c);
  for (PageScan scan : runnablePageScans()) {
    for (std::size_t piece : {1, 2, 7, 64, 4096}) {
      PageSplitter pieces;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        pieces.takeAll(text.data() + at, std::min(piece, text.size() - at), scan);
      }
      EXPECT_EQ(pieces.pages(), single.pages()) << piece << " " << static_cast<int>(scan);
    }
  }
  EXPECT_EQ(single.pages(), 7u);
  // A page full of lines, then a last line of any length: two pages, as
  // the printout ends anywhere in a block of the scan.
  std::string full;
  for (int line = 0; line < PageSplitter::kLinesPerPage; ++line) full += "ab\r\n";
  for (PageScan scan : runnablePageScans()) {
    for (std::size_t last = 1; last <= 40; ++last) {
      const std::string two = full + std::string(last, 'z');
      PageSplitter pieces;
      pieces.takeAll(two.data(), two.size(), scan);
      EXPECT_EQ(pieces.pages(), 2u) << last << " " << static_cast<int>(scan);
    }
  }
  // Short pages, each ended by a form feed among its lines' blocks.
  std::string shortPages;
  for (int page = 0; page < 10; ++page) shortPages += "some text\r\nmore\r\n\f\r\n";
  for (PageScan scan : runnablePageScans()) {
    PageSplitter pieces;
    pieces.takeAll(shortPages.data(), shortPages.size(), scan);
    EXPECT_EQ(pieces.pages(), 10u) << static_cast<int>(scan);
  }
  PageSplitter none;
  none.takeAll("", 0);
  EXPECT_EQ(none.pages(), 0u);
}

// Takes at most `perCall` bytes a call, as a destination that stalls does.
class SlowSink : public PrinterSink {
 public:
  explicit SlowSink(std::size_t perCall) : perCall_(perCall) {}
  bool tryOpen(const std::string& title, int) override {
    titles.push_back(title);
    return true;
  }
  bool tryClose() override { return true; }
  WaitSet waitSet() const override { return {}; }
  void releaseReserve() override {}
  void abandon() noexcept override {}
  SinkTraits traits() const override { return {}; }
  std::size_t writeSome(const char* data, std::size_t size) override {
    std::size_t took = std::min(size, perCall_);
    bytes.append(data, took);
    return took;
  }

  std::string bytes;
  std::vector<std::string> titles;

 private:
  std::size_t perCall_;
};

// The printout's pages, as the splitter cuts them.
std::vector<std::string> pagesOf(const std::string& stream) {
  std::vector<std::string> pages;
  PageSplitter splitter;
  for (char c : stream) {
    std::uint64_t page = splitter.take(c);
    if (pages.size() < page) pages.resize(page);
    pages[page - 1] += c;
  }
  return pages;
}

TEST(PageRangeSink, PassesOnlyThePagesAskedForHoweverTheBytesAreTaken) {
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    std::string stream = randomPrintout(random);
    std::vector<std::string> pages = pagesOf(stream);
    for (const char* list : {"1", "2-3", "1,3-", "2,5"}) {
      std::vector<PageRange> picked = ranges(list);
      std::string want;
      for (std::size_t page = 1; page <= pages.size(); ++page) {
        if (pageSelected(picked, page)) want += pages[page - 1];
      }
      for (std::size_t perCall : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        auto slow = std::make_unique<SlowSink>(perCall);
        SlowSink& taken = *slow;
        PageRangeSink sink(std::move(slow), picked);
        ASSERT_TRUE(sink.tryOpen("t", 0));
        // Given in pieces of 100, each offered again from where the
        // destination stopped.
        for (std::size_t done = 0; done < stream.size();) {
          std::size_t size = std::min<std::size_t>(100, stream.size() - done);
          done += sink.writeSome(stream.data() + done, size);
        }
        ASSERT_EQ(taken.bytes, want) << round << " " << list << " " << perCall;
      }
      auto blocking = std::make_unique<SlowSink>(1);
      SlowSink& written = *blocking;
      PageRangeSink sink(std::move(blocking), picked);
      blockingOpen(sink, "t");
      blockingWrite(sink, stream.data(), stream.size());
      ASSERT_EQ(written.bytes, want) << round << " " << list;
    }
  }
}

TEST(PageRangeSink, EachPrintoutCountsFromItsFirstPage) {
  auto inner = std::make_unique<SlowSink>(100);
  SlowSink& taken = *inner;
  PageRangeSink sink(std::move(inner), ranges("2"));
  for (int printout = 0; printout < 2; ++printout) {
    blockingOpen(sink, "t");
    blockingWrite(sink, "a\f\r\nb\f\r\nc", 9);
    blockingClose(sink);
  }
  EXPECT_EQ(taken.bytes, "b\f\r\nb\f\r\n");
}

TEST(PageCountSink, CountsAcrossPrintoutsAndKeepsTheWidestLine) {
  PageCountSink counter(true);
  EXPECT_TRUE(counter.traits().cp437);
  EXPECT_TRUE(counter.traits().widestLineFirst);
  blockingOpen(counter, "a", 83);
  blockingWrite(counter, "a\f\r\n", 4);
  blockingClose(counter);
  blockingOpen(counter, "b", 80);
  blockingWrite(counter, "b\f\r\nc", 5);
  blockingClose(counter);
  EXPECT_EQ(counter.pages(), 3u);
  EXPECT_EQ(counter.widestLine(), 83);
}

}  // namespace
}  // namespace tk
