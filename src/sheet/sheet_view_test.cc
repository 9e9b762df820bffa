#include <gtest/gtest.h>

#include "sheet/sheet_output.h"
#include "testing/program_case.h"
#include "testing/program_fixture.h"

namespace tk {
namespace {

const char* const kPagePrompt = "Press C to continue, S to stop, B for back";
const char* const kEnterPrompt = "Press ENTER to continue.";

class SheetViewTest : public ProgramTest {
 protected:
  // Chooses the sheet and S at the output choice; gives how the view ended.
  Next view(const std::string& utf8) {
    addSheet("TKSUPT1", utf8);
    startProgram(program);
    program.values.sheetFileName = "TKSUPT1";
    type({"s"});
    return outputSheet(program);
  }
  void answerPrompts(std::initializer_list<Key> keys) {
    for (const Key& key : keys) typeWhenShown(kPagePrompt, key);
  }
};

TEST_F(SheetViewTest, OutputChoiceKeys) {
  addSheet("TKSUPT1", "");
  startProgram(program);
  program.values.sheetFileName = "TKSUPT1";
  // A digit and the blank are accepted by the key read but not by the
  // choice: one beep each and the line drawn again. Q leaves unopened.
  type({"5", " ", "q"});
  EXPECT_EQ(outputSheet(program), Next::kTitleScreen);
  EXPECT_EQ(platform.beeps, 2);
  EXPECT_EQ(platform.fileSystem.opens, 0);
  EXPECT_EQ(program.screen().rowCodes(12).substr(26, 27), "S-Screen  P-Printer  Q-Quit");
  EXPECT_EQ(trimmed(1), "");
}

TEST_F(SheetViewTest, ShortSheetEndsWithEnterPromptThenRestart) {
  typeWhenShown(kEnterPrompt, "x");
  typeWhenShown(kEnterPrompt, charKey(kEnter));
  EXPECT_EQ(view("first\nsecond\n"), Next::kRestart);
  Screenshot screen = answered[0];
  EXPECT_EQ(screen[0], "first");
  EXPECT_EQ(screen[1], "second");
  EXPECT_EQ(screen[2], "");
  EXPECT_EQ(screen[23], std::string(28, ' ') + kEnterPrompt);
  EXPECT_EQ(program.screen().at(24, 29).bg, 7);
  EXPECT_EQ(platform.beeps, 1);
}

TEST_F(SheetViewTest, TwentyTwoLinesFillAPageAndEndAfterIt) {
  answerPrompts({"c"});
  typeWhenShown(kEnterPrompt, charKey(kEnter));
  EXPECT_EQ(view(numberedLines(22)), Next::kRestart);
  Screenshot page = answered[0];
  EXPECT_EQ(page[0], "line 1");
  EXPECT_EQ(page[21], "line 22");
  EXPECT_EQ(page[22], "");
  EXPECT_EQ(page[23], std::string(18, ' ') + kPagePrompt);
  // After C: a cleared screen with only the ENTER prompt.
  Screenshot end = answered[1];
  for (int r = 0; r < 23; ++r) EXPECT_EQ(end[r], "") << r;
}

TEST_F(SheetViewTest, PageBreakShowsPromptMidLineAndGoesOnFromTheTop) {
  answerPrompts({"c"});
  typeWhenShown(kEnterPrompt, charKey(kEnter));
  view("one\ntwo\fthree\n");
  EXPECT_EQ(answered[0][1], "two");
  EXPECT_EQ(answered[1][0], "three");
}

TEST_F(SheetViewTest, PageBreakAfterTheTwentySecondLineGivesTwoPrompts) {
  answerPrompts({"c", "c"});
  typeWhenShown(kEnterPrompt, charKey(kEnter));
  view(numberedLines(22) + "\f" + "after\n");
  ASSERT_EQ(answered.size(), 3u);
  EXPECT_EQ(answered[1][0], "");
  EXPECT_EQ(answered[1][23].find(kPagePrompt), 18u);
  EXPECT_EQ(answered[2][0], "after");
}

TEST_F(SheetViewTest, PagePromptKeys) {
  struct Case {
    std::vector<Key> keys;
    Next end;
    int beeps;
  };
  const Case cases[] = {
      {{"c"}, Next::kRestart, 0},
      {{"X"}, Next::kRestart, 0},
      {{"7"}, Next::kRestart, 0},
      {{" "}, Next::kRestart, 0},
      {{"s"}, Next::kRestart, 0},
      {{charKey(kEnter), charKey(kEscape), extendedKey(kF1), "c"}, Next::kRestart, 3},
  };
  for (const Case& c : cases) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    run.startWithSheet("TKSUPT1", encodeSheet(numberedLines(23)).bytes);
    p.type("s");
    bool answeredPrompt = false;
    p.onPoll = [&](MemoryPlatform& pp) {
      if (!answeredPrompt && prog.screen().rowCodes(24).find(kPagePrompt) != std::string::npos) {
        for (const Key& key : c.keys) pp.type(key);
        answeredPrompt = true;
      }
      if (prog.screen().rowCodes(24).find(kEnterPrompt) != std::string::npos) {
        pp.type(charKey(kEnter));
      }
    };
    EXPECT_EQ(outputSheet(prog), c.end) << int(c.keys[0][0]);
    EXPECT_EQ(p.beeps, c.beeps) << int(c.keys[0][0]);
    // S restarts at once; the others go on to line 23.
    bool stopped = c.keys[0] == "s";
    EXPECT_EQ(prog.screen().rowCodes(1).rfind("line 23", 0) == 0, !stopped) << int(c.keys[0][0]);
  }
}

TEST_F(SheetViewTest, StopKeyDuringAPageGoesToTheTitleScreen) {
  typeWhenShown("line 5", "S");
  EXPECT_EQ(view(numberedLines(20)), Next::kTitleScreen);
  EXPECT_FALSE(program.sheet.has_value());
  EXPECT_TRUE(platform.printerSink.bytes.empty());
  EXPECT_EQ(platform.printerSink.titles.size(), 0u);
  EXPECT_EQ(trimmed(5), "line 5");
  EXPECT_EQ(trimmed(6), "");
}

TEST_F(SheetViewTest, OtherKeysDuringAPageAreDropped) {
  type({"s", "x", "y", "c"});  // the first s chooses the screen
  addSheet("TKSUPT1", numberedLines(23));
  startProgram(program);
  program.values.sheetFileName = "TKSUPT1";
  answerPrompts({"s"});
  EXPECT_EQ(outputSheet(program), Next::kRestart);
  EXPECT_EQ(platform.beeps, 0);
  EXPECT_EQ(answered[0][21], "line 22");
}

// Lines of ten bytes each: eight characters, the marker and its follow byte.
std::string tenByteLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    // Piece by piece: g++ 12 warns wrongly about "L" + string when optimising.
    std::string label = "L";
    label += std::to_string(i);
    text += label + std::string(8 - label.size(), '.') + "\n";
  }
  return text;
}

TEST_F(SheetViewTest, BackNearTheStartResumesWithTheSecondLine) {
  answerPrompts({"b", "s"});
  EXPECT_EQ(view(tenByteLines(40)), Next::kRestart);
  EXPECT_EQ(answered[1][0], "L2......");
  EXPECT_EQ(answered[1][21], "L23.....");
}

TEST_F(SheetViewTest, BackFarInResumesAfterTheFirstMarkerPastTheStepBack) {
  // After ten pages the position is 2200; the search starts at 200 and
  // finds the marker of line 21 at 209.
  for (int i = 0; i < 9; ++i) answerPrompts({"c"});
  answerPrompts({"b", "s"});
  EXPECT_EQ(view(tenByteLines(300)), Next::kRestart);
  EXPECT_EQ(answered[9][21], "L220....");
  EXPECT_EQ(answered[10][0], "L22.....");
}

// B goes back 2000 positions from the reading position and on to the first
// marker after that: a marker 1999 positions back is found, one 2000 back is
// not. Near the start the search begins at the first byte, so a marker there
// is found.
TEST_F(SheetViewTest, BackStopsAtTheMarkerJustWithinTheStepBack) {
  struct Case {
    std::string text;
    std::string resumesWith;
  };
  // "A\nB\n" stores its second marker at 5; the page break that follows the
  // long line is at 2004 after 1997 characters (5 is 1999 back) and at 2005
  // after 1998 (5 is 2000 back).
  const Case cases[] = {
      {"\nsecond\nthird\n\fend\n", "second"},
      {"A\nB\n" + std::string(1997, 'c') + "\fD\nE\n", std::string(80, 'c')},
      {"A\nB\n" + std::string(1998, 'c') + "\fD\nE\n", "E"},
  };
  for (const Case& c : cases) {
    ProgramCase run;
    run.startWithSheet("TKSUPT1", encodeSheet(c.text).bytes);
    run.platform.type("s");
    int prompts = 0;
    std::string resumed;
    run.platform.onPoll = [&](MemoryPlatform& p) {
      std::string bottom = run.program.screen().rowCodes(24);
      bool page = bottom.find(kPagePrompt) != std::string::npos;
      if (!page && bottom.find(kEnterPrompt) == std::string::npos) return;
      if (++prompts == 1) {
        p.type("b");
        return;
      }
      if (prompts == 2) {
        resumed = run.program.screen().rowCodes(1);
        resumed.erase(resumed.find_last_not_of(' ') + 1);
      }
      p.type(page ? Key("s") : charKey(kEnter));
    };
    EXPECT_EQ(outputSheet(run.program), Next::kRestart) << c.resumesWith;
    EXPECT_EQ(resumed, c.resumesWith);
  }
}

TEST_F(SheetViewTest, BackWithNoMarkerLeftGoesToTheTitleScreen) {
  // One stored line of 2000 characters, a page break in its middle, no marker.
  answerPrompts({"b"});
  EXPECT_EQ(view(std::string(1000, 'a') + "\f" + std::string(1000, 'b')), Next::kTitleScreen);
}

TEST_F(SheetViewTest, LongLinesWrapAndCountAsOneLine) {
  answerPrompts({"s"});
  // A stored line of four rows and 21 more: 25 rows, so the 22nd line end
  // scrolls the first row off the top.
  view(std::string(250, 'w') + "\n" + numberedLines(26, 2));
  Screenshot page = answered[0];
  EXPECT_EQ(page[0], std::string(80, 'w'));
  EXPECT_EQ(page[2], std::string(10, 'w'));
  EXPECT_EQ(page[3], "line 2");
  EXPECT_EQ(page[23].substr(0, 7), "line 22");
  EXPECT_EQ(page[24], "");
}

TEST_F(SheetViewTest, ControlCodesAreWrittenAsCharacters) {
  typeWhenShown(kEnterPrompt, charKey(kEnter));
  // The glyphs of ESC, BEL and TAB in the source store those codes.
  view("a\u2190[2J\u2022\u25CBb\n");
  EXPECT_EQ(program.screen().rowCodes(1).substr(0, 7), "a\x1b[2J\a\t");
}

TEST_F(SheetViewTest, EmptySheetShowsOnlyTheEnterPrompt) {
  typeWhenShown(kEnterPrompt, charKey(kEnter));
  EXPECT_EQ(view(""), Next::kRestart);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(answered[0][r], "") << r;
}

TEST_F(SheetViewTest, EveryOutputStartsAtTheFirstLine) {
  addSheet("TKSUPT1", numberedLines(30));
  startProgram(program);
  program.values.sheetFileName = "TKSUPT1";
  typeWhenShown("line 10", "s");
  type({"s"});
  ASSERT_EQ(outputSheet(program), Next::kTitleScreen);
  answerPrompts({"s"});
  type({"s"});
  ASSERT_EQ(outputSheet(program), Next::kRestart);
  EXPECT_EQ(answered[1][0], "line 1");
  EXPECT_EQ(answered[1][21], "line 22");
}

TEST_F(SheetViewTest, FailuresGoToTheGeneralReport) {
  struct Case {
    const char* device;
    bool present, failing;
    const char* report;
  };
  const Case cases[] = {
      {"s", false, false, "Dangerous error 53  in 31 ."},
      {"p", false, false, "Dangerous error 53  in 31 ."},
      {"s", true, true, "Dangerous error 57  in 32 ."},
  };
  for (const Case& c : cases) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    if (c.present) p.fileSystem.add("TKSUPT1", encodeSheet("text\n").bytes);
    if (c.failing) p.fileSystem.failReads("TKSUPT1");
    p.type("r");
    p.type(c.device);
    std::string report;
    p.onPoll = [&](MemoryPlatform& pp) {
      if (prog.screen().rowCodes(24).find(kEnterPrompt) != std::string::npos && report.empty()) {
        report = prog.screen().rowCodes(25);
        pp.type(charKey(kEnter));
      }
    };
    p.idlePollsBeforeEnd = 0;
    runProgram(prog);
    EXPECT_EQ(report.substr(0, 28), std::string(c.report) + " ") << c.device;
    EXPECT_EQ(p.beeps, 3) << c.device;
    EXPECT_TRUE(p.printerSink.bytes.empty());
  }
}

}  // namespace
}  // namespace tk
