#include "printer/printer_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/failure_of.h"
#include "testing/memory_platform.h"

namespace tk {
namespace {

constexpr std::size_t kBuffer = PrinterStream::kBufferSize;

class PrinterStreamTest : public ::testing::Test {
 protected:
  PrinterStreamTest() { stream.setLineWidth(132); }
  // Everything sent, once the printout has ended.
  std::string printed() {
    stream.end();
    return sink.bytes;
  }
  CapturePrinter sink;
  PrinterStream stream{sink};
};

std::string x(std::size_t n) { return std::string(n, 'x'); }

TEST(PrinterStream, FoldsAfter132CharactersOfOneLine) {
  struct Case {
    std::function<void(PrinterStream&)> send;
    std::string expected;
  };
  const Case cases[] = {
      {[](PrinterStream& s) { s.text(x(132)); }, x(132)},
      {[](PrinterStream& s) {
         s.text(x(132));
         s.lineEnd();
       },
       x(132) + "\r\n"},
      {[](PrinterStream& s) { s.text(x(133)); }, x(132) + "\r\nx"},
      {[](PrinterStream& s) { s.text(x(264)); }, x(132) + "\r\n" + x(132)},
      {[](PrinterStream& s) { s.text(x(265)); }, x(132) + "\r\n" + x(132) + "\r\nx"},
      // The count starts again after every line end.
      {[](PrinterStream& s) {
         s.text(x(100));
         s.lineEnd();
         s.text(x(132));
         s.lineEnd();
       },
       x(100) + "\r\n" + x(132) + "\r\n"},
      {[](PrinterStream& s) {
         s.text(x(133));
         s.lineEnd();
         s.text(x(132));
       },
       x(132) + "\r\nx\r\n" + x(132)},
      // A form feed takes no place on the line.
      {[](PrinterStream& s) {
         s.text(x(100));
         s.formFeed();
         s.text(x(32));
       },
       x(100) + "\f" + x(32)},
      // Control codes in the text are characters like any other.
      {[](PrinterStream& s) { s.text(std::string(133, '\x01')); },
       std::string(132, '\x01') + "\r\n\x01"},
  };
  for (const Case& c : cases) {
    CapturePrinter capture;
    PrinterStream s(capture);
    s.setLineWidth(132);
    c.send(s);
    s.end();
    EXPECT_EQ(capture.bytes, c.expected);
  }
}

TEST_F(PrinterStreamTest, WidthZeroNeverFolds) {
  stream.setLineWidth(0);
  stream.text(x(500));
  EXPECT_EQ(printed(), x(500));
}

TEST_F(PrinterStreamTest, Utf8DestinationsGetTheGlyphs) {
  sink.cp437 = false;
  stream.text("A\x82\xB0\xC9");
  stream.put(0x01);  // control codes pass unchanged
  stream.put(0x0C);
  EXPECT_EQ(printed(), "A\xC3\xA9\xE2\x96\x91\xE2\x95\x94\x01\x0C");
}

TEST_F(PrinterStreamTest, Cp437DestinationsGetTheCodes) {
  stream.text("A\x82\xB0\xC9\xFF");
  EXPECT_EQ(printed(), "A\x82\xB0\xC9\xFF");
}

TEST_F(PrinterStreamTest, CharsetSettingOverridesTheDestination) {
  stream.setCharset(PrinterCharset::kUtf8);
  stream.put(0x82);
  EXPECT_EQ(printed(), "\xC3\xA9");

  CapturePrinter utf8Sink;
  utf8Sink.cp437 = false;
  PrinterStream raw(utf8Sink);
  raw.setCharset(PrinterCharset::kCp437);
  raw.put(0x82);
  raw.end();
  EXPECT_EQ(utf8Sink.bytes, "\x82");
}

TEST_F(PrinterStreamTest, FoldCountsCharactersNotBytes) {
  sink.cp437 = false;
  stream.text(std::string(133, '\x82'));
  std::string e;
  for (int i = 0; i < 132; ++i) e += "\xC3\xA9";
  EXPECT_EQ(printed(), e + "\r\n\xC3\xA9");
}

TEST_F(PrinterStreamTest, PassThroughKeepsTheBytesAndFoldsByCharacter) {
  sink.cp437 = false;
  std::string utf8;
  for (int i = 0; i < 133; ++i) utf8 += "\xC3\xA9";  // UTF-8 text passes unchanged
  stream.passThrough(utf8);
  stream.lineEnd();
  EXPECT_EQ(printed(), utf8.substr(0, 264) + "\r\n" + utf8.substr(264) + "\r\n");

  // To a code page 437 printer each character goes as its code.
  CapturePrinter lp;
  PrinterStream raw(lp);
  raw.setLineWidth(132);
  raw.passThrough(utf8);
  raw.end();
  EXPECT_EQ(lp.bytes, std::string(132, '\x82') + "\r\n\x82");
}

TEST_F(PrinterStreamTest, PassThroughToCodePage437SendsWhatItHasAndMarksTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"A é ╔═╗ ░▒▓ \u00A0", "A \x82 \xC9\xCD\xBB \xB0\xB1\xB2 \xFF"},
      {"€ 😀", "? ?"},                             // not in the code page
      {"\x01\t\x1B", "\x01\t\x1B"},               // control codes pass as they stand
      {"☺ • ⌂", "? ? ?"},                         // their glyphs would reach it as control codes
      {"a\xE2\x95 \x82 \xE0\x80\x8C", "a? ? ?"},  // malformed UTF-8
  };
  for (const auto& [utf8, codes] : cases) {
    CapturePrinter lp;
    PrinterStream raw(lp);
    raw.passThrough(utf8);
    raw.end();
    EXPECT_EQ(lp.bytes, codes) << utf8;
  }
}

TEST_F(PrinterStreamTest, NothingIsOpenedBeforeTheFirstByte) {
  stream.begin("Rules sheet");
  EXPECT_EQ(sink.jobsOpen, 0);
  EXPECT_FALSE(stream.printing());
  stream.end();  // an empty printout is no printout
  EXPECT_EQ(sink.jobsClosed, 0);
  EXPECT_TRUE(sink.titles.empty());

  stream.begin("Instructions");
  stream.lineEnd();
  EXPECT_EQ(sink.jobsOpen, 1);
  EXPECT_TRUE(stream.printing());
  EXPECT_EQ(sink.titles, std::vector<std::string>{"Instructions"});
  stream.end();
  EXPECT_EQ(sink.jobsClosed, 1);
  EXPECT_FALSE(stream.printing());

  stream.begin("Rules sheet");
  stream.formFeed();
  stream.end();
  EXPECT_EQ(sink.titles, (std::vector<std::string>{"Instructions", "Rules sheet"}));
  EXPECT_EQ(sink.bytes, "\r\n\f");
}

TEST_F(PrinterStreamTest, SendsIn64KiBPieces) {
  stream.setLineWidth(0);
  stream.text(x(kBuffer - 1));
  EXPECT_EQ(sink.bytes.size(), 0u);
  stream.text(x(kBuffer + 2));
  EXPECT_EQ(sink.bytes.size(), 2 * kBuffer);
  EXPECT_EQ(printed().size(), 2 * kBuffer + 1);
}

TEST_F(PrinterStreamTest, RefusalSurfacesAtTheRefusedWrite) {
  stream.setLineWidth(0);
  sink.refuseAfter = 100;
  stream.text(x(kBuffer - 1));  // all still buffered
  EXPECT_TRUE(
      failsWith([&] { stream.text(x(kBuffer)); }, ErrorCode::kOutOfPaper, Location::kPrinterWrite));
  EXPECT_EQ(sink.bytes, x(100));
  stream.abandon();
  EXPECT_EQ(sink.jobsAbandoned, 1);
  EXPECT_EQ(sink.jobsOpen, 0);
  EXPECT_EQ(sink.bytes, x(100));
}

TEST_F(PrinterStreamTest, RefusalSurfacesAtTheFinalFlush) {
  sink.refuseAfter = 3;
  stream.text("abcdef");
  EXPECT_TRUE(failsWith([&] { stream.end(); }, ErrorCode::kOutOfPaper, Location::kPrinterWrite));
  EXPECT_EQ(sink.jobsClosed, 0);
  stream.abandon();
  EXPECT_EQ(sink.jobsAbandoned, 1);
  EXPECT_EQ(sink.bytes, "abc");
}

TEST_F(PrinterStreamTest, RefusedOpenSurfacesAtTheFirstByte) {
  sink.refuseOpen = true;
  stream.begin("Rules sheet");
  EXPECT_TRUE(failsWith([&] { stream.put('a'); }, ErrorCode::kDeviceFault, Location::kPrinterOpen));
  EXPECT_FALSE(stream.printing());
  stream.abandon();
  EXPECT_EQ(sink.jobsAbandoned, 0);
  EXPECT_EQ(sink.bytes, "");
}

TEST_F(PrinterStreamTest, AbandonKeepsWhatWasSentAndNeverThrows) {
  stream.text("page one");
  stream.lineEnd();
  stream.abandon();  // the buffered bytes still go out
  EXPECT_EQ(sink.bytes, "page one\r\n");
  EXPECT_EQ(sink.jobsAbandoned, 1);
  EXPECT_EQ(sink.jobsClosed, 0);
  stream.abandon();  // twice, or with nothing open, is harmless
  EXPECT_EQ(sink.jobsAbandoned, 1);

  // A refusal while abandoning is swallowed; the next printout starts with
  // an empty buffer and a fresh line.
  sink.bytes.clear();
  sink.refuseAfter = 2;
  stream.begin("Rules sheet");
  stream.text(x(131));
  EXPECT_NO_THROW(stream.abandon());
  EXPECT_EQ(sink.jobsAbandoned, 2);
  EXPECT_EQ(sink.bytes, "xx");
  sink.refuseAfter = static_cast<std::size_t>(-1);
  sink.bytes.clear();
  stream.begin("Rules sheet");
  stream.text(x(133));
  EXPECT_EQ(printed(), x(132) + "\r\nx");
}

TEST_F(PrinterStreamTest, DestinationLearnsTheWidestLineBeforeTheFirstByte) {
  sink.laysOutPages = true;
  EXPECT_TRUE(stream.wantsWidestLine());
  stream.begin("Rules sheet");
  stream.setWidestLine(83);
  EXPECT_TRUE(sink.widestLines.empty());  // nothing before the first byte
  stream.text("a");
  EXPECT_EQ(sink.widestLines, std::vector<int>{83});
  stream.end();
  // The next printout starts without it: the line width stands in.
  stream.begin("Instructions");
  stream.text("b");
  stream.end();
  EXPECT_EQ(sink.widestLines, (std::vector<int>{83, 132}));
  sink.laysOutPages = false;
  EXPECT_FALSE(stream.wantsWidestLine());
}

}  // namespace
}  // namespace tk
