#include <gtest/gtest.h>

#include <algorithm>

#include "printer/page_header.h"
#include "printer/printer_stream.h"
#include "sheet/sheet_output.h"
#include "testing/mixed_sheet.h"
#include "testing/program_case.h"
#include "testing/program_fixture.h"

namespace tk {
namespace {

const std::string kMargin = "   ";
const std::string kEject = "\f\r\n";
// A line longer than the printer's buffer.
constexpr int kAcrossBuffer = static_cast<int>(PrinterStream::kBufferSize) + 4464;

class SheetPrintTest : public ProgramTest {
 protected:
  // Chooses the sheet and P at the output choice; gives how it ended.
  Next print(const std::string& utf8, const char* file = "TKSUPT1") {
    addSheet(file, utf8);
    startProgram(program);
    program.values.sheetFileName = file;
    type({"p"});
    return outputSheet(program);
  }
  const std::string& printed() { return platform.printerSink.bytes; }
};

// n numbered lines as the printer gets them.
std::string printedLines(int n, int from = 1) {
  std::string out;
  for (int i = from; i < from + n; ++i) out += kMargin + "line " + std::to_string(i) + "\r\n";
  return out;
}

TEST_F(SheetPrintTest, PrinterStreams) {
  struct Case {
    const char* name;
    std::string sheet;
    std::string stream;
  };
  const Case cases[] = {
      {"empty", "", kMargin + kEject},
      {"two lines", "a\nb\n", kMargin + "a\r\n" + kMargin + "b\r\n" + kMargin + kEject},
      {"last line without line end", "a", kMargin + "a" + kEject},
      {"54 lines", numberedLines(54), printedLines(54) + kMargin + kEject},
      {"55 lines", numberedLines(55), printedLines(55) + kEject + kMargin + kEject},
      {"line 56 opens page 2", numberedLines(56),
       printedLines(55) + kEject + printedLines(1, 56) + kMargin + kEject},
      {"line 111 opens page 3", numberedLines(111),
       printedLines(55) + kEject + printedLines(55, 56) + kEject + printedLines(1, 111) + kMargin +
           kEject},
      {"page break alone on its line", "a\n\f\nb\n",
       kMargin + "a\r\n" + kMargin + kEject + "\r\n" + kMargin + "b\r\n" + kMargin + kEject},
      {"text after a page break", "\fX\n", kMargin + kEject + "X\r\n" + kMargin + kEject},
      {"page break after the 55th line", numberedLines(55) + "\f\n",
       printedLines(55) + kEject + kMargin + kEject + "\r\n" + kMargin + kEject},
      {"control codes pass", "\u2190[2J\u2022\n", kMargin + "\x1b[2J\a\r\n" + kMargin + kEject},
      {"box drawing and accents", "\u2554\u2550x\u00e9\n",
       kMargin + "\xC9\xCDx\x82\r\n" + kMargin + kEject},
      {"long lines across the printer's buffer", std::string(kAcrossBuffer, 'y') + "\n",
       [] {
         std::string out = kMargin + std::string(129, 'y') + "\r\n";
         for (int left = kAcrossBuffer - 129; left > 0; left -= 132) {
           out += std::string(std::min(left, 132), 'y') + "\r\n";
         }
         return out + kMargin + kEject;
       }()},
      {"fold at 132", std::string(140, 'x') + "\n",
       kMargin + std::string(129, 'x') + "\r\n" + std::string(11, 'x') + "\r\n" + kMargin + kEject},
  };
  // Each case also with polls that are known to find nothing, where plain
  // text goes to the printer in runs: the stream must be the same.
  for (const auto& [c, quiet] : [&] {
         std::vector<std::pair<Case, std::uint32_t>> all;
         for (const Case& c : cases) {
           for (std::uint32_t quiet : {0u, 1u, 7u, 100000u}) all.push_back({c, quiet});
         }
         return all;
       }()) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    p.quietAfterPoll = quiet;
    run.startWithSheet("TKSUPT2", encodeSheet(c.sheet).bytes);
    p.type("P");
    EXPECT_EQ(outputSheet(prog), Next::kRestart) << c.name;
    EXPECT_EQ(p.printerSink.bytes, c.stream) << c.name << ", quiet " << quiet;
    EXPECT_EQ(p.printerSink.titles, std::vector<std::string>{"Thornkeeper character sheet"});
    EXPECT_EQ(p.printerSink.jobsClosed, 1) << c.name;
  }
}

// -o prettyprint: every page begins with its header and a blank line, the
// page counted as the printout pages it, in runs and item by item alike.
TEST(SheetPrintHeaders, EveryPageBeginsWithItsHeader) {
  auto header = [](const std::string& title, int page, int pages) {
    return kMargin + pageHeaderText(title, "2027-01-03", page, pages) + "\r\n\r\n";
  };
  const std::string kTitle = "Thornkeeper character sheet";
  const struct {
    const char* name;
    std::string sheet;
    std::string title;
    std::string stream;
  } cases[] = {
      {"one page", "a\n", "", header(kTitle, 1, 1) + kMargin + "a\r\n" + kMargin + kEject},
      {"55 lines fill the first page", numberedLines(55), "",
       header(kTitle, 1, 2) + printedLines(55) + kEject + header(kTitle, 2, 2) + kMargin + kEject},
      {"a stored page break", "a\n\fb\n", "My binder",
       header("My binder", 1, 2) + kMargin + "a\r\n" + kMargin + kEject +
           header("My binder", 2, 2) + "b\r\n" + kMargin + kEject},
  };
  for (const auto& c : cases) {
    for (std::uint32_t quiet : {0u, 100000u}) {
      ProgramCase run;
      MemoryPlatform& p = run.platform;
      p.quietAfterPoll = quiet;
      run.program.paging = {true, "2027-01-03", c.title, true};
      run.startWithSheet("TKSUPT2", encodeSheet(c.sheet).bytes);
      p.type("P");
      EXPECT_EQ(outputSheet(run.program), Next::kRestart) << c.name;
      EXPECT_EQ(p.printerSink.bytes, c.stream) << c.name << ", quiet " << quiet;
    }
  }
}

// Codes 1 to 31 are characters of the sheet: a UTF-8 printout shows their
// glyphs, which a printer never obeys; a code page 437 printer gets the
// codes. The same in runs and item by item.
TEST(SheetPrintControls, GlyphsInUtf8AndCodesToACodePage437Printer) {
  const std::string sheet = "\u266A\u25CB\u25D9 a\u2190b\n";
  for (bool cp437 : {false, true}) {
    for (std::uint32_t quiet : {0u, 100000u}) {
      ProgramCase run;
      run.platform.printerSink.cp437 = cp437;
      run.platform.quietAfterPoll = quiet;
      run.startWithSheet("TKSUPT1", encodeSheet(sheet).bytes);
      run.platform.type("P");
      EXPECT_EQ(outputSheet(run.program), Next::kRestart);
      EXPECT_EQ(run.platform.printerSink.bytes, kMargin +
                                                    (cp437 ? "\r\t\n a\x1B"
                                                             "b"
                                                           : "\u266A\u25CB\u25D9 a\u2190b") +
                                                    "\r\n" + kMargin + kEject)
          << (cp437 ? "code page 437" : "UTF-8") << ", quiet " << quiet;
    }
  }
}

// Bytes of every kind, across the reader's window: printed in runs of plain
// text, they must come out as they do item by item.
TEST(SheetPrintRuns, PrintWhatItemByItemPrints) {
  for (const std::string& bytes : {mixedSheet(3 * ReadingState::kWindowSize, 11),
                                   textLikeSheet(3 * ReadingState::kWindowSize, 11)}) {
    for (PrinterCharset charset : {PrinterCharset::kCp437, PrinterCharset::kUtf8}) {
      std::string streams[2];
      for (std::uint32_t quiet : {0u, 100000u}) {
        ProgramCase run;
        MemoryPlatform& p = run.platform;
        Program& prog = run.program;
        p.quietAfterPoll = quiet;
        prog.printer.setCharset(charset);
        run.startWithSheet("TKSUPT1", bytes);
        p.type("P");
        ASSERT_EQ(outputSheet(prog), Next::kRestart);
        streams[quiet > 0] = p.printerSink.bytes;
      }
      EXPECT_GT(streams[0].size(), bytes.size());
      EXPECT_TRUE(streams[0] == streams[1]) << "UTF-8: " << (charset == PrinterCharset::kUtf8);
    }
  }
}

// A destination that lays out pages learns the widest line before the first
// byte: 80 columns at least (a sheet is written for the screen), at most the
// 132 the printer folds at, the margin included.
TEST_F(SheetPrintTest, WidestLineForADestinationThatLaysOutPages) {
  const std::pair<std::string, int> cases[] = {
      {"short\nlines\n", 83},
      {std::string(80, 'x') + "\n", 83},
      {"a\n" + std::string(100, 'x') + "\n\fb\n", 103},
      {std::string(129, 'x'), 132},
      {std::string(300, 'x') + "\n", 132},
  };
  for (const auto& [sheet, widest] : cases) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    p.printerSink.laysOutPages = true;
    run.startWithSheet("TKSUPT1", encodeSheet(sheet).bytes);
    p.type("p");
    ASSERT_EQ(outputSheet(prog), Next::kRestart);
    EXPECT_EQ(p.printerSink.widestLines, std::vector<int>{widest}) << sheet.substr(0, 20);
  }
  // Others are told the line width, and the sheet is not read for it.
  print("short\n");
  EXPECT_EQ(platform.printerSink.widestLines, std::vector<int>{132});
}

TEST_F(SheetPrintTest, ScreenShowsStopHintAndPageNumbers) {
  std::vector<std::string> pageLines;
  watch = [&] {
    std::string line = program.screen().rowCodes(22).substr(35, 9);
    if (line.find("PAGE") == std::string::npos) return;
    if (pageLines.empty() || pageLines.back() != line) pageLines.push_back(line);
  };
  print(numberedLines(55 * 9 + 1));
  EXPECT_EQ(program.screen().rowCodes(12).substr(26, 27), "S-Screen  P-Printer  Q-Quit");
  EXPECT_EQ(program.screen().rowCodes(24).substr(27, 25), "Press S to stop printout ");
  ASSERT_EQ(pageLines.size(), 10u);
  EXPECT_EQ(pageLines[0], " PAGE  1 ");
  EXPECT_EQ(pageLines[8], " PAGE  9 ");
  EXPECT_EQ(pageLines[9], "PAGE  10 ");
}

TEST_F(SheetPrintTest, StopEjectsThePageAndGoesToTheTitleScreen) {
  typeWhenShown("PAGE  2", "s");
  EXPECT_EQ(print(numberedLines(100)), Next::kTitleScreen);
  EXPECT_EQ(printed(), printedLines(55) + kEject + kMargin + kEject);
  EXPECT_FALSE(program.sheet.has_value());
  EXPECT_EQ(program.values.armedTrap, Trap::kGeneral);
  EXPECT_EQ(platform.printerSink.jobsClosed, 1);
}

TEST_F(SheetPrintTest, OtherKeysDuringThePrintoutAreDropped) {
  typeWhenShown("PAGE  1", "x");
  typeWhenShown("PAGE  1", "y");
  EXPECT_EQ(print("a\nb\n"), Next::kRestart);
  EXPECT_EQ(printed(), kMargin + "a\r\n" + kMargin + "b\r\n" + kMargin + kEject);
  EXPECT_EQ(platform.beeps, 0);
}

// The whole printout of a sheet of n numbered lines without page breaks.
std::string wholePrintout(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += printedLines(1, i);
    if (i % 55 == 0) out += kEject;
  }
  return out + kMargin + kEject;
}

TEST_F(SheetPrintTest, StopWhileThePrinterStallsDropsWhatIsHeldThenEjects) {
  CapturePrinter& printer = platform.printerSink;
  printer.stalls = true;
  printer.takesPerWait = 300;
  std::size_t takenAtStop = 0;
  watch = [&] {
    if (takenAtStop == 0 && shows("PAGE  3")) {
      takenAtStop = printer.bytes.size();
      platform.type("s");
    }
  };
  EXPECT_EQ(print(numberedLines(1000)), Next::kTitleScreen);
  const std::string whole = wholePrintout(1000);
  ASSERT_GT(takenAtStop, 0u);
  ASSERT_LT(takenAtStop, whole.size() / 2);
  // The printer gets nothing more of the sheet after the stop: only the
  // rest of a line end that had begun, and the eject.
  std::string rest = whole[takenAtStop - 1] == '\r' ? "\n" + kEject : kEject;
  EXPECT_TRUE(printed() == whole.substr(0, takenAtStop) + rest)
      << printed().size() << " bytes, " << takenAtStop << " taken at the stop";
  EXPECT_EQ(program.values.armedTrap, Trap::kGeneral);
  EXPECT_EQ(printer.jobsClosed, 1);
  EXPECT_GT(platform.waits, 0);
}

TEST_F(SheetPrintTest, StopWhileAPrintQueueTakesNothingEndsTheWait) {
  // A print queue behind the print helper that does not answer: it takes
  // whole buffers when it takes, and nothing now. The stop key is seen all
  // the same, and the printout ends once the queue takes again.
  CapturePrinter& printer = platform.printerSink;
  printer.waitsLong = true;
  bool typed = false;
  watch = [&] {
    if (!typed && platform.waits > 0) {
      typed = true;
      platform.type("s");
    } else if (typed && platform.keysWaiting() == 0) {
      printer.takesPerWait = 1 << 20;  // only once the stop key was taken
    }
  };
  EXPECT_EQ(print(numberedLines(50000)), Next::kTitleScreen);
  EXPECT_TRUE(typed);
  EXPECT_EQ(printer.jobsClosed, 1);
  EXPECT_EQ(program.values.armedTrap, Trap::kGeneral);
  // Nothing was taken before the stop: what the stream held goes out, far
  // less than the sheet, and the eject ends it.
  EXPECT_LT(printed().size(), wholePrintout(50000).size() / 2);
  EXPECT_EQ(printed().substr(printed().size() - kEject.size()), kEject);
}

TEST_F(SheetPrintTest, PageShownWhileThePrinterStallsIsWithinAPageOfWhatItTook) {
  CapturePrinter& printer = platform.printerSink;
  printer.stalls = true;
  printer.takesPerWait = 200;
  int lastWait = 0;
  int waitsSeen = 0;
  int mostAhead = 0;
  watch = [&] {
    if (platform.waits == lastWait) return;
    lastWait = platform.waits;
    std::string row = trimmed(22);
    std::size_t at = row.find("PAGE  ");
    if (at == std::string::npos) return;
    int shown = std::stoi(row.substr(at + 6));
    int taking = 1 + static_cast<int>(std::count(printer.bytes.begin(), printer.bytes.end(), '\f'));
    mostAhead = std::max(mostAhead, shown - taking);
    ++waitsSeen;
  };
  // Lines of 80 characters: a page is well over the stream's own buffer.
  std::string sheet;
  for (int i = 0; i < 600; ++i)
    sheet += std::string(74, 'x') + " " + std::to_string(10000 + i) + "\n";
  EXPECT_EQ(print(sheet), Next::kRestart);
  EXPECT_GT(waitsSeen, 100);
  EXPECT_LE(mostAhead, 1);
}

TEST_F(SheetPrintTest, StopWhileTheDestinationWillNotOpenGoesToTheTitleScreen) {
  // A FIFO that no reader opens.
  CapturePrinter& printer = platform.printerSink;
  printer.stalls = true;
  printer.waitsToOpen = 1 << 30;
  typeWhenShown("PAGE  1", "s");
  EXPECT_EQ(print(numberedLines(3)), Next::kTitleScreen);
  EXPECT_EQ(printer.titles.size(), 0u);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(program.values.armedTrap, Trap::kGeneral);
  EXPECT_FALSE(program.sheet.has_value());
  EXPECT_GT(platform.waits, 0);
}

TEST_F(SheetPrintTest, PrinterThatNeverFinishesIsLeftWithTheStopKey) {
  // A command that has read the whole printout and lingers. The keys typed
  // meanwhile answer the wait: the U is dropped, the S gives up, and
  // neither is taken by the title screen that follows.
  addSheet("TKSUPT1", "a\nb\n");
  CapturePrinter& printer = platform.printerSink;
  printer.stalls = true;
  printer.takesAtFirst = 1 << 20;
  // Far more waits than the stop needs, yet few enough that a stop that does
  // not work ends the test quickly, with the printout finished.
  printer.waitsToClose = 100000;
  bool typed = false;
  watch = [&] {
    if (!typed && printer.closing()) {
      typed = true;
      platform.type("u");
      platform.type("s");
    }
  };
  type({"r", "p"});
  run();
  EXPECT_TRUE(typed);
  EXPECT_EQ(printed(), kMargin + "a\r\n" + kMargin + "b\r\n" + kMargin + kEject);
  EXPECT_EQ(printer.jobsClosed, 0);
  EXPECT_EQ(printer.jobsAbandoned, 1);
  EXPECT_EQ(printer.jobsOpen, 0);
  // The end of the sheet restarted the program, and then no key chose
  // anything: U would have chosen the universe sheet.
  EXPECT_EQ(program.values.sheetFileName, "");
  EXPECT_EQ(platform.fileSystem.opens, 1);
  EXPECT_GE(std::count(titleColours.begin(), titleColours.end(), 1), 2);
}

TEST_F(SheetPrintTest, PrinterFailuresLeadToTheTroubleScreenThenARestart) {
  struct Case {
    const char* name;
    bool refuseOpen;
    std::size_t refuseAfter;
    bool sheetFails;
  };
  const Case cases[] = {
      {"printer off", true, static_cast<std::size_t>(-1), false},
      {"out of paper halfway", false, 100000, false},
      {"sheet unreadable", false, static_cast<std::size_t>(-1), true},
  };
  for (const Case& c : cases) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    std::string sheet = numberedLines(20000);
    p.fileSystem.add("TKSUPT1", encodeSheet(sheet).bytes);
    if (c.sheetFails) p.fileSystem.failReads("TKSUPT1");
    p.printerSink.refuseOpen = c.refuseOpen;
    p.printerSink.refuseAfter = c.refuseAfter;
    p.type("r");
    p.type("p");
    std::vector<std::string> trouble;
    std::vector<int> colours;
    bool sheetOpenAtTrouble = true;
    Trap armedAtTrouble = Trap::kNone;
    p.onPoll = [&](MemoryPlatform& pp) {
      if (trouble.empty() && prog.screen().rowCodes(5).rfind("Press ENTER", 0) == 0) {
        for (int r = 1; r <= 6; ++r) trouble.push_back(prog.screen().rowText(r));
        sheetOpenAtTrouble = prog.sheet.has_value();
        armedAtTrouble = prog.values.armedTrap;
        pp.type(extendedKey(kF1));
      }
      if (prog.screen().rowCodes(12).find("The ultimate") != std::string::npos) {
        colours.push_back(prog.values.bannerColour);
      }
    };
    p.idlePollsBeforeEnd = 0;
    runProgram(prog);
    ASSERT_EQ(trouble.size(), 6u) << c.name;
    EXPECT_EQ(trouble[0].substr(0, 62),
              "Something is preventing printout.  Either your printer is not ")
        << c.name;
    EXPECT_EQ(trouble[4].substr(0, 25), "Press ENTER to continue. ");
    EXPECT_EQ(p.beeps, 1) << c.name;
    // The trap closed the sheet and armed the general trap before it drew
    // its screen.
    EXPECT_FALSE(sheetOpenAtTrouble) << c.name;
    EXPECT_EQ(armedAtTrouble, Trap::kGeneral) << c.name;
    // The F1 restarted the program: the banner begins again at colour 1.
    EXPECT_EQ(colours, (std::vector<int>{1, 1})) << c.name;
    EXPECT_EQ(p.printerSink.jobsOpen, 0) << c.name;
    if (c.refuseAfter != static_cast<std::size_t>(-1)) {
      // What the printer took before it refused stays.
      EXPECT_EQ(p.printerSink.bytes.size(), c.refuseAfter);
      EXPECT_EQ(p.printerSink.bytes.substr(0, 14), kMargin + "line 1\r\n" + kMargin);
    }
  }
}

TEST_F(SheetPrintTest, AFileThatIsTheSheetBeingPrintedIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* leadsTo;  // the data file the printer's path is
    bool refused;
  };
  // Only the sheet being printed is refused; another sheet is just a file.
  const Case cases[] = {{"TKSUPT3", true}, {"TKSUPT1", false}};
  for (const Case& c : cases) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    p.fileSystem.add("TKSUPT1", encodeSheet("rules\n").bytes);
    p.fileSystem.add("TKSUPT3", encodeSheet("sequence\n").bytes);
    p.fileSystem.addPath("./link", c.leadsTo);
    p.printerSink.appendsTo = "./link";
    p.type("s");
    p.type("p");
    bool trouble = false;
    p.onPoll = [&](MemoryPlatform& pp) {
      if (!trouble && run.program.screen().rowCodes(1).rfind("Something is preventing", 0) == 0) {
        trouble = true;
        pp.type("z");
      }
    };
    p.idlePollsBeforeEnd = 0;
    runProgram(run.program);
    EXPECT_EQ(trouble, c.refused) << c.leadsTo;
    if (!c.refused) {
      EXPECT_EQ(p.printerSink.bytes, kMargin + "sequence\r\n" + kMargin + kEject);
      continue;
    }
    EXPECT_EQ(p.printerSink.bytes, "");
    EXPECT_TRUE(p.printerSink.titles.empty());
    ASSERT_EQ(run.program.failures.size(), 1u);
    EXPECT_EQ(run.program.failures[0].trap, Trap::kPrinter);
    const Failure& failure = run.program.failures[0].failure;
    EXPECT_EQ(failure.code, ErrorCode::kBadFileMode);
    EXPECT_EQ(failure.location, Location::kPrinterOpen);
    EXPECT_EQ(failure.detail, "./link is TKSUPT3, the sheet being printed");
  }
}

}  // namespace
}  // namespace tk
