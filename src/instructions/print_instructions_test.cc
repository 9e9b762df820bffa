/*
 * Checks what reaches the printer, the screen and the title screen when the instructions are
 * printed. Some tests call printInstructions directly after startProgram and expect kRestart; the
 * others run the whole program from the title screen, so that a failure can be followed to the
 * trouble screen. Keys known in advance are queued before the run, and hooks called while it polls
 * add those that depend on its progress. The capture printer and the memory file system then show
 * which bytes were sent and how many files were opened.
 */
#include "instructions/print_instructions.h"

#include <gtest/gtest.h>

#include "printer/page_header.h"
#include "testing/program_case.h"
#include "testing/program_fixture.h"

namespace tk {
namespace {

const char* const kTroubleLine = "Something is preventing printout.";

class InstructionsTest : public ProgramTest {
 protected:
  // A null pointer leaves that file missing, while "" adds an empty one; the two lead to different
  // results.
  void files(const char* instructions, const char* catalog) {
    if (instructions) platform.fileSystem.add("INSTRUCT.DOC", instructions);
    if (catalog) platform.fileSystem.add("CATALOG", catalog);
  }
  // From the title screen: P there, the given keys at the instructions screen.
  ProgramEnd runWith(std::initializer_list<Key> keys) {
    type({"p"});
    type(keys);
    platform.idlePollsBeforeEnd = 0;
    return run();
  }
  const std::string& printed() { return platform.printerSink.bytes; }
};

// The line ends of the files do not matter: a bare \n and a last line without any both come out as
// \r\n. An empty file adds nothing, not even a blank line.
TEST_F(InstructionsTest, BothFilesLineByLineWithNothingBetween) {
  struct Case {
    const char* instructions;
    const char* catalog;
    std::string printed;
  };
  const Case cases[] = {
      {"First\r\nSecond\r\n", "Cat 1\nCat 2", "First\r\nSecond\r\nCat 1\r\nCat 2\r\n"},
      {"", "Cat\r\n", "Cat\r\n"},
      {"Only\r\n\r\n", "", "Only\r\n\r\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    Program prog(p, p.printerSink);
    p.fileSystem.add("INSTRUCT.DOC", c.instructions);
    p.fileSystem.add("CATALOG", c.catalog);
    startProgram(prog);
    p.type("p");
    EXPECT_EQ(printInstructions(prog), Next::kRestart);
    EXPECT_EQ(p.printerSink.bytes, c.printed) << c.instructions;
    // The job must be closed by the time the call returns, even when both files were empty.
    EXPECT_EQ(p.printerSink.jobsOpen, 0);
    if (!c.printed.empty()) {
      EXPECT_EQ(p.printerSink.titles, std::vector<std::string>{"Thornkeeper instructions"});
    }
  }
}

std::string lines(int n, int from = 1) {
  std::string out;
  for (int i = from; i < from + n; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

// For a destination that lays out pages, the instructions break at the
// program's own pages of 55 printer lines, folds counted, with a form feed
// just before the next line; a page header starts each page where asked.
TEST(InstructionPages, PagedAtFiftyFivePrinterLines) {
  // After a whole line the form feed stands on a line of its own. In the fold case it directly
  // follows the 132nd x instead, and its line end serves as the fold's.
  const std::string kEject = "\f\r\n";
  auto header = [](int page, int pages) {
    return pageHeaderText("Thornkeeper instructions", "2027-01-03", page, pages) + "\r\n\r\n";
  };
  const std::string fold140 = std::string(140, 'x') + "\n";
  const struct {
    const char* name;
    PrintoutPaging paging;
    std::string instructions, catalog, printed;
  } cases[] = {
      {"not paged", {}, lines(56), "", lines(56)},
      {"55 lines: no empty page after them", {false, "", "", true}, lines(55), "", lines(55)},
      {"56 lines", {false, "", "", true}, lines(56), "", lines(55) + kEject + lines(1, 56)},
      {"across both files",
       {false, "", "", true},
       lines(50),
       lines(10, 51),
       lines(55) + kEject + lines(5, 56)},
      {"a fold fills the page",
       {false, "", "", true},
       lines(54) + fold140,
       "",
       lines(54) + std::string(132, 'x') + kEject + std::string(8, 'x') + "\r\n"},
      {"headers",
       {true, "2027-01-03", "", true},
       lines(56),
       "",
       header(1, 2) + lines(55) + kEject + header(2, 2) + lines(1, 56)},
      {"headers on one page", {true, "2027-01-03", "", false}, "a\n", "", header(1, 1) + "a\r\n"},
  };
  for (const auto& c : cases) {
    MemoryPlatform p;
    Program prog(p, p.printerSink);
    p.fileSystem.add("INSTRUCT.DOC", c.instructions);
    p.fileSystem.add("CATALOG", c.catalog);
    startProgram(prog);
    prog.paging = c.paging;
    p.type("p");
    EXPECT_EQ(printInstructions(prog), Next::kRestart);
    EXPECT_EQ(p.printerSink.bytes, c.printed) << c.name;
  }
}

// The width is the larger of the two files' widest lines, held between 80 and 132. Eleven tabs of
// 8 columns and "end" give 88 + 3 = 91; "café " and 95 dashes give 5 + 95 = 100, although they
// take 101 bytes.
TEST_F(InstructionsTest, APdfFileIsToldTheWidestLineOfBothFiles) {
  const struct {
    std::string instructions;
    std::string catalog;
    int widest;
  } cases[] = {
      {"short\r\n", "lines\n", 80},  // written for the screen, as a sheet is
      {std::string(90, 'x') + "\n", "y\n", 90},
      {"x\n", std::string(100, 'y'), 100},
      {"caf\xC3\xA9 " + std::string(95, '-') + "\n", "", 100},  // characters, not bytes
      {"\t\t\t\t\t\t\t\t\t\t\tend\n", "", 91},                  // tabs as the page shows them
      {std::string(300, 'z') + "\n", "", 132},                  // folded at the printer's width
  };
  for (const auto& c : cases) {
    MemoryPlatform p;
    Program prog(p, p.printerSink);
    p.printerSink.laysOutPages = true;
    p.fileSystem.add("INSTRUCT.DOC", c.instructions);
    p.fileSystem.add("CATALOG", c.catalog);
    startProgram(prog);
    p.type("p");
    EXPECT_EQ(printInstructions(prog), Next::kRestart);
    // A single entry also shows that both files go out as one job, so CATALOG has to be measured
    // before INSTRUCT.DOC is sent.
    EXPECT_EQ(p.printerSink.widestLines, std::vector<int>{c.widest}) << c.instructions;
  }
  // Others are told the line width.
  files("short\n", "lines\n");
  runWith({"p"});
  EXPECT_EQ(platform.printerSink.widestLines, std::vector<int>{132});
}

TEST_F(InstructionsTest, EitherCharacterSetReachesEachDestinationInItsOwn) {
  // A line of 140 light shades and an accent, as a PC-era disk holds it and
  // as UTF-8: the fold comes after 132 characters, not 132 bytes.
  std::string cp437(140, '\xB0'), utf8;
  // Each shade is three bytes in UTF-8, so a fold counted in bytes would come after 44 of them.
  for (int i = 0; i < 140; ++i) utf8 += "░";
  cp437 += "\r\n\x82\r\n";
  utf8 += "\r\né\r\n";
  std::string asUtf8, asCp437(132, '\xB0');
  for (int i = 0; i < 132; ++i) asUtf8 += "░";
  asUtf8 += "\r\n░░░░░░░░\r\né\r\n";
  asCp437 += "\r\n" + std::string(8, '\xB0') + "\r\n\x82\r\n";
  for (bool toCp437 : {false, true}) {
    for (const auto& [from, file] : {std::pair{"code page 437", cp437}, std::pair{"UTF-8", utf8}}) {
      ProgramCase run;
      MemoryPlatform& p = run.platform;
      Program& prog = run.program;
      p.printerSink.cp437 = toCp437;
      p.fileSystem.add("INSTRUCT.DOC", file);
      p.fileSystem.add("CATALOG", "");
      startProgram(prog);
      p.type("p");
      EXPECT_EQ(printInstructions(prog), Next::kRestart);
      // Compared inside EXPECT_TRUE, so a failure names the two character sets instead of dumping
      // raw bytes.
      EXPECT_TRUE(p.printerSink.bytes == (toCp437 ? asCp437 : asUtf8))
          << (toCp437 ? "to code page 437 from " : "to UTF-8 from ") << from;
    }
  }
}

TEST_F(InstructionsTest, ScreenEchoesTheKeyAndRedrawsOnOthers) {
  files("Line\r\n", "");
  typeWhenShown("Press S to stop printout.", "x");  // dropped by the poll
  runWith({charKey(kEnter), "7", "P"});
  ASSERT_EQ(answered.size(), 1u);
  Screenshot screen = answered[0];
  // The P at the end is the echo of the key typed. It is a capital here and small in other tests,
  // and both start the printout.
  EXPECT_EQ(screen[4], std::string(20, ' ') + "Press P to print instructions (Q to quit).P");
  EXPECT_EQ(screen[19], std::string(27, ' ') + "Press S to stop printout.");
  EXPECT_EQ(platform.beeps, 2);
  EXPECT_EQ(printed(), "Line\r\n");
  EXPECT_EQ(titleColours.front(), 1);
  EXPECT_EQ(titleColours.back(), 1);  // the printout ended in a restart
}

TEST_F(InstructionsTest, QuitRestartsAndPTwiceStartsAtOnce) {
  files("Line\r\n", "");
  runWith({"q"});
  EXPECT_EQ(titleColours, (std::vector<int>{1, 1}));
  EXPECT_TRUE(printed().empty());
  // Neither file is opened until P is pressed.
  EXPECT_EQ(platform.fileSystem.opens, 0);
}

TEST_F(InstructionsTest, StopDuringTheFirstFileSkipsTheCatalog) {
  files("one\r\ntwo\r\nthree\r\n", "cat\r\n");
  int polls = 0;
  // Only polls made while a text file is open count, so those at the title and instructions
  // screens do not shift the moment of the stop.
  watch = [&] {
    if (program.textFile && ++polls == 2) platform.type("s");
  };
  runWith({"p"});
  EXPECT_EQ(printed(), "one\r\n");
  EXPECT_EQ(platform.fileSystem.opens, 1);
  EXPECT_EQ(titleColours.back(), 1);
}

TEST_F(InstructionsTest, StopWhileThePrinterStallsFinishesTheBegunLineOnly) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "Instruction line " + std::to_string(i) + "\r\n";
  files(text.c_str(), "cat\r\n");
  CapturePrinter& printer = platform.printerSink;
  printer.stalls = true;
  printer.takesPerWait = 25;  // often in the middle of a line
  std::size_t takenAtStop = 0;
  watch = [&] {
    // The zero check makes S go in once, at the first poll that finds more than 1500 bytes taken.
    if (takenAtStop == 0 && printer.bytes.size() > 1500) {
      takenAtStop = printer.bytes.size();
      platform.type("s");
    }
  };
  runWith({"p"});
  // Also guards the index below, which would wrap around at zero.
  ASSERT_GT(takenAtStop, 0u);
  std::size_t lineDone =
      text[takenAtStop - 1] == '\n' ? takenAtStop : text.find('\n', takenAtStop) + 1;
  EXPECT_EQ(printed(), text.substr(0, lineDone));
  EXPECT_EQ(platform.fileSystem.opens, 1);
  EXPECT_EQ(titleColours.back(), 1);
}

TEST_F(InstructionsTest, MissingFilesLeadToTheTroubleScreen) {
  struct Case {
    const char* instructions;
    const char* catalog;
    std::string printed;
  };
  // A missing INSTRUCT.DOC ends the printout before CATALOG is tried. A missing CATALOG is met
  // only after the first file has gone out, and those lines stay printed.
  const Case cases[] = {
      {nullptr, "cat\r\n", ""},
      {"one\r\ntwo\r\n", nullptr, "one\r\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    Program prog(p, p.printerSink);
    if (c.instructions) p.fileSystem.add("INSTRUCT.DOC", c.instructions);
    if (c.catalog) p.fileSystem.add("CATALOG", c.catalog);
    p.type("p");
    p.type("p");
    bool trouble = false;
    p.onPoll = [&](MemoryPlatform& pp) {
      // rfind from position 0 is a test for "starts with"; the flag lets the screen be answered
      // just once.
      if (!trouble && prog.screen().rowCodes(1).rfind(kTroubleLine, 0) == 0) {
        trouble = true;
        pp.type("z");
      }
    };
    p.idlePollsBeforeEnd = 0;
    runProgram(prog);
    EXPECT_TRUE(trouble);
    EXPECT_EQ(p.printerSink.bytes, c.printed);
    // The failure must not leave the text file open in the program.
    EXPECT_FALSE(prog.textFile.has_value());
  }
}

TEST_F(InstructionsTest, PrinterOffFailsAtTheFirstLine) {
  files("one\r\n", "");
  platform.printerSink.refuseOpen = true;
  typeWhenShown(kTroubleLine, charKey(kEnter));
  runWith({"p"});
  ASSERT_EQ(answered.size(), 1u);
  // INSTRUCT.DOC is already open when the printer refuses, and CATALOG is never reached.
  EXPECT_EQ(platform.fileSystem.opens, 1);
  EXPECT_EQ(titleColours.back(), 1);
}

TEST_F(InstructionsTest, AFileThatIsAnInstructionFileIsRefusedBeforeAnythingIsSent) {
  // CATALOG is read last, yet INSTRUCT.DOC is not sent into it first.
  for (const char* name : {"INSTRUCT.DOC", "CATALOG"}) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    p.fileSystem.add("INSTRUCT.DOC", "one\r\n");
    p.fileSystem.add("CATALOG", "cat\r\n");
    // A second path to the same file: its name has nothing in common with either instruction file,
    // so comparing names would not find the match.
    p.fileSystem.addPath("/data/printout", name);
    p.printerSink.appendsTo = "/data/printout";
    p.type("p");
    p.type("p");
    bool trouble = false;
    p.onPoll = [&](MemoryPlatform& pp) {
      if (!trouble && run.program.screen().rowCodes(1).rfind(kTroubleLine, 0) == 0) {
        trouble = true;
        pp.type("z");
      }
    };
    p.idlePollsBeforeEnd = 0;
    runProgram(run.program);
    EXPECT_TRUE(trouble) << name;
    EXPECT_EQ(p.printerSink.bytes, "") << name;
    // No title means that no job was even opened.
    EXPECT_TRUE(p.printerSink.titles.empty()) << name;
    ASSERT_EQ(run.program.failures.size(), 1u) << name;
    EXPECT_EQ(run.program.failures[0].failure.detail,
              std::string("/data/printout is ") + name + ", an instruction file being printed");
  }
}

}  // namespace
}  // namespace tk
