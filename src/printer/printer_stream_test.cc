#include "printer/printer_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  stream.put(0x00);
  stream.put(0x7F);
  EXPECT_EQ(printed(), std::string("A\xC3\xA9\xE2\x96\x91\xE2\x95\x94\x00\x7F", 11));
}

// A sheet's codes 1 to 31 are characters: a printer would take them as
// controls (13 returns the carriage, 9 tabs, 10 feeds a line), so a UTF-8
// printout gets the glyphs the screen shows, a code page 437 one the codes.
TEST_F(PrinterStreamTest, ControlCodesOfASheetAreGlyphsButToACodePage437Printer) {
  const struct {
    std::uint8_t code;
    std::string_view glyph;
  } cases[] = {{13, "\u266A"}, {9, "\u25CB"},  {10, "\u25D9"}, {1, "\u263A"},
               {12, "\u2640"}, {27, "\u2190"}, {31, "\u25BC"}};
  for (const auto& c : cases) {
    for (bool cp437 : {false, true}) {
      CapturePrinter printer;
      printer.cp437 = cp437;
      PrinterStream out(printer);
      out.begin("test");
      out.put(c.code);
      out.end();
      EXPECT_EQ(printer.bytes, cp437 ? std::string(1, static_cast<char>(c.code)) : c.glyph)
          << int{c.code} << (cp437 ? " to code page 437" : " in UTF-8");
      EXPECT_EQ(out.glyphs().of(c.code), cp437 ? printer.bytes : c.glyph) << int{c.code};
    }
  }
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
  // Text that just fits the rest of the line, and text one character more.
  sink.bytes.clear();
  stream.text("ab");
  stream.passThrough(utf8.substr(0, 260));
  stream.passThrough("x");
  stream.lineEnd();
  stream.text("ab");
  stream.passThrough(utf8.substr(0, 262));
  stream.lineEnd();
  // Text longer than the buffer goes whole, without a fold where no width is set.
  CapturePrinter wide;
  wide.cp437 = false;
  PrinterStream unfolded(wide);
  const std::string longText(2 * PrinterStream::kLargeBufferSize + 5, 'w');
  unfolded.text("ab");
  unfolded.passThrough(longText);
  unfolded.end();
  EXPECT_TRUE(wide.bytes == "ab" + longText);
  EXPECT_EQ(printed(), "ab" + utf8.substr(0, 260) + "\r\nx\r\nab" + utf8.substr(0, 260) + "\r\n" +
                           utf8.substr(0, 2) + "\r\n");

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

// A file, and only a file, gets the large buffer: about a mebibyte a time.
TEST_F(PrinterStreamTest, AFileIsSentInLargePieces) {
  constexpr std::size_t kLarge = PrinterStream::kLargeBufferSize;
  sink.appendsTo = "printout.txt";
  stream.setLineWidth(0);
  stream.text(x(kLarge - 1));
  EXPECT_EQ(sink.bytes.size(), 0u);
  stream.text(x(kLarge + 2));
  EXPECT_EQ(sink.bytes.size(), 2 * kLarge);
  EXPECT_EQ(printed().size(), 2 * kLarge + 1);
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

// Stands in for the program's waiter: a typed key ends a wait while
// `keyWaiting`; the user gives up a wait at the end when `givesUp`.
class FakeWaiter : public PrinterWaiter {
 public:
  explicit FakeWaiter(CapturePrinter& printer) : printer_(printer) {}
  bool wait(const WaitSet&, Keys keys) override {
    seen.push_back(keys);
    if (onWait) onWait();
    if (keys == Keys::kEndWait && keyWaiting) return false;
    if (keys == Keys::kMayGiveUp && givesUp) return false;
    printer_.afterWait();
    return true;
  }
  std::vector<Keys> seen;
  bool keyWaiting = false;
  bool givesUp = false;
  std::function<void()> onWait;

 private:
  CapturePrinter& printer_;
};

class StallingPrinterTest : public ::testing::Test {
 protected:
  StallingPrinterTest() {
    sink.stalls = true;
    sink.cp437 = false;
  }
  CapturePrinter sink;
  FakeWaiter waiter{sink};
  PrinterStream stream{sink, &waiter};
};

TEST_F(StallingPrinterTest, HoldsLittleAndWaitsWithKeysEndingTheWait) {
  sink.takesPerWait = 100;
  std::size_t given = 0;
  std::size_t mostHeld = 0;
  waiter.onWait = [&] { mostHeld = std::max(mostHeld, given - sink.bytes.size()); };
  for (int line = 0; line < 200; ++line) {
    stream.text(x(60));
    stream.lineEnd();
    given += 62;
  }
  EXPECT_LE(mostHeld, PrinterStream::kStallingBufferSize);
  EXPECT_GT(mostHeld, PrinterStream::kStallingBufferSize / 2);
  for (auto keys : waiter.seen) EXPECT_EQ(keys, PrinterWaiter::Keys::kEndWait);
  stream.end();
  EXPECT_EQ(sink.bytes.size(), given);
  EXPECT_EQ(sink.jobsClosed, 1);
}

TEST_F(StallingPrinterTest, KeyWaitingLetsTheLoopGoOnUntilTheBufferIsFull) {
  // A destination that takes nothing, and a key that nobody takes yet: the
  // stream takes more rather than hold the loop, up to its buffer's end.
  waiter.keyWaiting = true;
  stream.setLineWidth(0);
  stream.text(x(10000));
  EXPECT_EQ(sink.bytes, "");
  for (auto keys : waiter.seen) EXPECT_EQ(keys, PrinterWaiter::Keys::kEndWait);
  // Once it is full, the stream waits for the destination whatever is typed.
  sink.takesPerWait = 1000;
  stream.text(x(kBuffer));
  EXPECT_GT(std::count(waiter.seen.begin(), waiter.seen.end(), PrinterWaiter::Keys::kWaitFor), 0);
  EXPECT_GE(sink.bytes.size(), 10000u);
  stream.end();
  EXPECT_EQ(sink.bytes, x(10000 + kBuffer));
}

TEST_F(StallingPrinterTest, StopDropsWhatIsHeldButTheBegunCharacterOrLine) {
  struct Case {
    const char* name;
    StopAfter after;
    std::function<void(PrinterStream&)> send;
    std::string printed;  // before the eject
  };
  // Plain characters one by one, so that the stream sends exactly when it
  // has its limit of bytes: the destination takes those and no more.
  constexpr int kHeld = static_cast<int>(PrinterStream::kStallingBufferSize);
  auto fill = [](PrinterStream& s, int n) {
    for (int i = 0; i < n; ++i) s.put('a');
  };
  const std::string a(kHeld - 1, 'a');
  const Case cases[] = {
      // é is C3 A9: the first byte went out, so the second must follow.
      {"rest of a character", StopAfter::kCharacter,
       [&](PrinterStream& s) {
         fill(s, kHeld - 1);
         s.put(0x82);
         s.text("bcd");
       },
       a + "\xC3\xA9"},
      {"line feed of a line end", StopAfter::kCharacter,
       [&](PrinterStream& s) {
         fill(s, kHeld - 1);
         s.lineEnd();
         s.text("next");
       },
       a + "\r\n"},
      {"nothing begun", StopAfter::kCharacter,
       [&](PrinterStream& s) {
         fill(s, kHeld);
         s.text("bcdef");
       },
       a + "a"},
      {"rest of the line", StopAfter::kLine,
       [&](PrinterStream& s) {
         s.passThrough(a + "bcd");
         s.lineEnd();
         s.passThrough("next line");
         s.lineEnd();
       },
       a + "bcd\r\n"},
      {"at a line start", StopAfter::kLine,
       [&](PrinterStream& s) {
         s.passThrough(std::string(kHeld - 2, 'a'));
         s.lineEnd();
         s.passThrough("next line");
         s.lineEnd();
       },
       std::string(kHeld - 2, 'a') + "\r\n"},
  };
  for (const Case& c : cases) {
    CapturePrinter printer;
    printer.stalls = true;
    printer.cp437 = false;
    printer.takesAtFirst = kHeld;
    FakeWaiter keyed(printer);
    keyed.keyWaiting = true;  // the stop key, typed while the printer stalls
    PrinterStream s(printer, &keyed);
    s.setLineWidth(0);
    s.begin("Rules sheet");
    c.send(s);
    s.stop(c.after);
    keyed.keyWaiting = false;
    printer.takesPerWait = 10;
    s.formFeed();
    s.end();
    EXPECT_TRUE(printer.bytes == c.printed + "\f")
        << c.name << ": " << printer.bytes.size() << " bytes ending in \""
        << printer.bytes.substr(std::max<std::size_t>(printer.bytes.size(), 8) - 8) << "\"";
    EXPECT_EQ(printer.jobsClosed, 1) << c.name;
  }
}

TEST_F(StallingPrinterTest, AfterAStopNothingIsWaitedForButTheEject) {
  // A destination that takes nothing more of the printout and would never
  // finish: the eject fits the room kept for it, and the stream leaves the
  // destination to end by itself.
  sink.waitsToClose = 1000000;
  waiter.keyWaiting = true;
  stream.text(x(3000));
  stream.stop(StopAfter::kCharacter);
  waiter.keyWaiting = false;
  stream.formFeed();
  stream.lineEnd();
  std::size_t waits = waiter.seen.size();
  stream.end();
  EXPECT_EQ(waiter.seen.size(), waits);
  EXPECT_EQ(sink.bytes, "\f\r\n");
  EXPECT_EQ(sink.jobsAbandoned, 1);
  EXPECT_EQ(sink.jobsClosed, 0);
  EXPECT_FALSE(stream.printing());
}

TEST_F(StallingPrinterTest, StopBeforeTheDestinationOpensSendsNothing) {
  sink.waitsToOpen = 1000000;  // a FIFO that no reader opens
  waiter.keyWaiting = true;
  stream.begin("Rules sheet");
  stream.text("abc");
  EXPECT_EQ(sink.jobsOpen, 0);
  stream.stop(StopAfter::kCharacter);
  stream.formFeed();
  stream.lineEnd();
  waiter.keyWaiting = false;
  std::size_t waits = waiter.seen.size();
  stream.end();
  EXPECT_EQ(waiter.seen.size(), waits);  // no waiting for the reader again
  EXPECT_EQ(sink.titles.size(), 0u);
  EXPECT_EQ(sink.bytes, "");
  EXPECT_FALSE(stream.printing());
}

TEST_F(StallingPrinterTest, EndWaitsForTheDestinationAndTheUserMayGiveUp) {
  sink.takesPerWait = 2;
  sink.waitsToClose = 3;
  stream.text("abcdef");
  stream.end();
  EXPECT_EQ(sink.bytes, "abcdef");
  EXPECT_EQ(sink.jobsClosed, 1);
  for (auto keys : waiter.seen) EXPECT_EQ(keys, PrinterWaiter::Keys::kMayGiveUp);

  // Given up while the destination finishes: the printout is abandoned
  // with what the destination took.
  sink.waitsToClose = 1000000;
  waiter.givesUp = true;
  stream.begin("Rules sheet");
  stream.text("ghi");
  sink.takesPerWait = 0;
  EXPECT_NO_THROW(stream.end());
  EXPECT_EQ(sink.jobsClosed, 1);
  EXPECT_EQ(sink.jobsAbandoned, 1);
  EXPECT_EQ(sink.jobsOpen, 0);
  EXPECT_FALSE(stream.printing());
}

TEST_F(StallingPrinterTest, AbandonNeverWaits) {
  // A printer that takes nothing, and a key the loop has not taken yet.
  waiter.keyWaiting = true;
  stream.text(x(5000));
  std::size_t waits = waiter.seen.size();
  stream.abandon();
  EXPECT_EQ(waiter.seen.size(), waits);
  EXPECT_EQ(sink.jobsAbandoned, 1);
}

TEST_F(PrinterStreamTest, StopLeavesEverythingHeldForADestinationThatDoesNotStall) {
  stream.text("abc");
  stream.stop(StopAfter::kCharacter);
  stream.formFeed();
  EXPECT_EQ(printed(), "abc\f");
}

}  // namespace
}  // namespace tk
