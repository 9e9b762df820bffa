#include "destinations/session_pdf_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "printer/blocking_sink.h"
#include "testing/failure_of.h"

namespace tk {
namespace {

// One printout of the whole session as the print helper would get it.
struct Made {
  PrintOptions options;
  std::string title;
  int widestLine = 0;
  std::string bytes;
  bool closed = false;
  bool failsAtEnd = false;  // reports a fault at the end, as a full disk
  bool endsLater = false;   // still at work on the end when first asked
};

// Takes `perCall` bytes at a time at most, as a pipe to a helper that is
// busy would.
class MadeSink final : public PrinterSink {
 public:
  MadeSink(Made& made, std::size_t perCall) : made_(made), perCall_(perCall) {}
  bool tryOpen(const std::string& title, int widestLine) override {
    made_.title = title;
    made_.widestLine = widestLine;
    return true;
  }
  std::size_t writeSome(const char* data, std::size_t size) override {
    std::size_t took = std::min(size, perCall_);
    made_.bytes.append(data, took);
    return took;
  }
  bool tryClose() override {
    if (made_.failsAtEnd) fail(ErrorCode::kDiskFull, Location::kPrinterClose, "full");
    if (made_.endsLater) {
      made_.endsLater = false;
      return false;
    }
    return made_.closed = true;
  }
  WaitSet waitSet() const override { return {}; }
  void releaseReserve() override {}
  void abandon() noexcept override {}
  SinkTraits traits() const override { return {.widestLineFirst = true}; }

 private:
  Made& made_;
  std::size_t perCall_;
};

class SessionPdfTest : public ::testing::Test {
 protected:
  SessionPdfSink session(int copies, std::size_t perCall = 1000, int pageLines = 55) {
    PrintOptions options;
    options.copies = copies;
    return SessionPdfSink(options, pageLines, [this, perCall](const PrintOptions& printout) {
      made.push_back(std::make_unique<Made>());
      made.back()->options = printout;
      return std::make_unique<MadeSink>(*made.back(), perCall);
    });
  }
  void print(PrinterSink& sink, const std::string& title, int widest, const std::string& text) {
    blockingOpen(sink, title, widest);
    blockingWrite(sink, text.data(), text.size());
    blockingClose(sink);
  }
  std::vector<std::unique_ptr<Made>> made;
};

using Parts = std::vector<std::pair<std::uint64_t, std::string>>;

Parts partsOf(const Made& made) {
  Parts parts;
  for (const PrintPart& part : made.options.parts) parts.push_back({part.firstPage, part.title});
  return parts;
}

TEST_F(SessionPdfTest, EachPrintoutGoesAfterTheOnesBefore) {
  const std::string rules = "r1\f\r\nr2\f\r\n";  // two pages
  const std::string character = "c1\f\r\n";
  for (std::size_t perCall : {std::size_t{1000}, std::size_t{3}}) {
    made.clear();
    SessionPdfSink sink = session(1, perCall);
    print(sink, "Rules", 83, rules);
    print(sink, "Character", 90, character);
    print(sink, "Rules", 83, rules);
    // The sink made at the start is asked for the destination's traits.
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[1]->bytes, rules);
    EXPECT_TRUE(made[1]->options.parts.empty());  // one printout: its title is its bookmark
    EXPECT_EQ(made[2]->bytes, rules + character);
    EXPECT_EQ(partsOf(*made[2]), (Parts{{1, "Rules"}, {3, "Character"}}));
    EXPECT_EQ(made[2]->widestLine, 90);
    EXPECT_EQ(made[3]->bytes, rules + character + rules);
    EXPECT_EQ(partsOf(*made[3]), (Parts{{1, "Rules"}, {3, "Character"}, {4, "Rules"}}));
    EXPECT_EQ(made[3]->widestLine, 90);  // the widest of the session
    EXPECT_EQ(made[1]->title, "Rules");
    EXPECT_EQ(made[3]->title, "Rules, Character, Rules");
    EXPECT_TRUE(made[3]->closed);
  }
}

// Pages with a header hold 57 lines: a page of 56 is one page, and the
// next printout's bookmark is on the page after it.
TEST_F(SessionPdfTest, PagesWithHeadersAreCountedWithTheirHeaderLines) {
  std::string full;
  for (int i = 0; i < 56; ++i) full += "x\r\n";
  full += "\f\r\n";
  SessionPdfSink sink = session(1, 1000, 57);
  print(sink, "Character", 83, full);
  print(sink, "Rules", 83, "r\f\r\n");
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(partsOf(*made[2]), (Parts{{1, "Character"}, {2, "Rules"}}));
}

TEST_F(SessionPdfTest, CopiesOfEachPrintoutAndAPrintoutGivenUpIsNotKept) {
  SessionPdfSink sink = session(2);
  print(sink, "Rules", 83, "r\f\r\n");
  blockingOpen(sink, "Universe", 83);
  blockingWrite(sink, "u", 1);
  sink.abandon();
  print(sink, "Character", 83, "c\f\r\n");
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[1]->bytes, "r\f\r\nr\f\r\n");
  EXPECT_EQ(made[1]->options.copies, 1);
  EXPECT_EQ(made[3]->bytes, "r\f\r\nr\f\r\nc\f\r\nc\f\r\n");
  EXPECT_EQ(partsOf(*made[3]), (Parts{{1, "Rules"}, {3, "Character"}}));
}

// The whole printout is at the destination, which makes it whole: given up
// while its end is awaited (S then), it is in the file and so in the next.
TEST_F(SessionPdfTest, APrintoutGivenUpWhileItsEndIsAwaitedIsKept) {
  SessionPdfSink sink = session(2);
  print(sink, "Rules", 83, "r\f\r\n");
  blockingOpen(sink, "Universe", 83);
  blockingWrite(sink, "u\f\r\n", 4);
  made.back()->endsLater = true;
  EXPECT_FALSE(sink.tryClose());
  sink.abandon();
  print(sink, "Character", 83, "c\f\r\n");
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[2]->bytes, "r\f\r\nr\f\r\nu\f\r\nu\f\r\n");
  EXPECT_EQ(made[3]->title, "Rules, Universe, Character");
  EXPECT_EQ(made[3]->bytes, "r\f\r\nr\f\r\nu\f\r\nu\f\r\nc\f\r\nc\f\r\n");
  EXPECT_EQ(partsOf(*made[3]), (Parts{{1, "Rules"}, {3, "Universe"}, {5, "Character"}}));
}

// Stopped while its further copies go out, the printout ends where the stop
// fell and is the session's.
TEST_F(SessionPdfTest, APrintoutGivenUpWhileItsCopiesGoOutEndsThereAndIsKept) {
  SessionPdfSink sink = session(2, 3);
  print(sink, "Rules", 83, "r\f\r\n");
  blockingOpen(sink, "Universe", 83);
  blockingWrite(sink, "u1\f\r\n", 5);
  EXPECT_FALSE(sink.tryClose());  // three bytes of its second copy went
  sink.abandon();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[2]->bytes, "r\f\r\nr\f\r\nu1\f\r\nu1\f");
  EXPECT_TRUE(made[2]->closed);
  print(sink, "Character", 83, "c\f\r\n");
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[3]->title, "Rules, Universe, Character");
  EXPECT_EQ(partsOf(*made[3]), (Parts{{1, "Rules"}, {3, "Universe"}, {5, "Character"}}));
}

TEST_F(SessionPdfTest, APrintoutThatFailsAtItsEndIsNotKeptAndTheNextGoesOnFromTheOnesBefore) {
  SessionPdfSink sink = session(1);
  print(sink, "Rules", 83, "r\f\r\n");
  blockingOpen(sink, "Universe", 83);
  blockingWrite(sink, "u\f\r\n", 4);
  made.back()->failsAtEnd = true;
  EXPECT_TRUE(
      failsWith([&] { blockingClose(sink); }, ErrorCode::kDiskFull, Location::kPrinterClose));
  print(sink, "Character", 83, "c\f\r\n");
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[3]->title, "Rules, Character");
  EXPECT_EQ(made[3]->bytes, "r\f\r\nc\f\r\n");
  EXPECT_EQ(partsOf(*made[3]), (Parts{{1, "Rules"}, {2, "Character"}}));
  print(sink, "Sequence", 83, "s\f\r\n");
  ASSERT_EQ(made.size(), 5u);
  EXPECT_EQ(made[4]->bytes, "r\f\r\nc\f\r\ns\f\r\n");
}

}  // namespace
}  // namespace tk
