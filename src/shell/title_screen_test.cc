#include "shell/title_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "testing/program_case.h"
#include "testing/program_fixture.h"

namespace tk {
namespace {

class TitleScreenTest : public ProgramTest {};

TEST_F(TitleScreenTest, TextLinesInPlaceAndRow25Blank) {
  platform.idlePollsBeforeEnd = 3;
  run();
  EXPECT_EQ(program.screen().rowCodes(12).substr(24, 31), "The ultimate role-playing game ");
  EXPECT_EQ(program.screen().rowCodes(17).substr(14, 51),
            "R-Print Thornkeeper rules   C-Print character sheet");
  EXPECT_EQ(program.screen().rowCodes(18).substr(14, 51),
            "S-Print Sequence sheet      U-Print universe sheet ");
  EXPECT_EQ(program.screen().rowCodes(19).substr(14, 51),
            "P-Print instructions        Q-Quit                 ");
  EXPECT_EQ(program.screen().rowCodes(23).substr(69, 7), "ver C.2");
  EXPECT_EQ(program.screen().rowCodes(10).substr(59, 2), "TM");
  EXPECT_EQ(trimmed(25), "");
  for (int row : {2, 3, 4, 11, 13, 14, 15, 16, 20, 21, 22}) {
    EXPECT_EQ(program.screen().rowCodes(row).substr(1, 78), std::string(78, ' ')) << row;
  }
}

TEST_F(TitleScreenTest, QuitEndsTheProgram) {
  for (const Key& key : {Key("q"), Key("Q")}) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    p.type(key);
    ProgramEnd end = runProgram(prog);
    EXPECT_EQ(end.status, 0);
    EXPECT_FALSE(end.failure);
  }
}

TEST_F(TitleScreenTest, KeysOutsideTheMenuBeepAndKeepTheScreen) {
  const Key cases[] = {"Z",
                       "{",
                       charKey(130),
                       charKey(255),
                       extendedKey(kF1),
                       extendedKey(kUp),
                       charKey(kEnter),
                       charKey(kEscape),
                       " ",
                       "5",
                       "!",
                       "x"};
  for (const Key& key : cases) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    startProgram(prog);
    EXPECT_FALSE(dispatchMenuKey(prog, key).has_value()) << int(key[0]);
    EXPECT_EQ(p.beeps, 1) << int(key[0]);
  }
}

TEST_F(TitleScreenTest, SheetKeysChooseTheirFiles) {
  const std::pair<Key, const char*> cases[] = {
      {"r", "TKSUPT1"}, {"C", "TKSUPT2"}, {"s", "TKSUPT3"}, {"U", "TKSUPT4"}};
  for (const auto& [key, file] : cases) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    startProgram(prog);
    p.type("q");  // quits the output choice
    EXPECT_EQ(dispatchMenuKey(prog, key), Next::kTitleScreen);
    EXPECT_EQ(prog.values.sheetFileName, file);
  }
}

TEST_F(TitleScreenTest, RejectedKeyKeepsTheScreen) {
  type({"x"});
  platform.idlePollsBeforeEnd = 2;
  int clearsSeen = 0;
  std::uint64_t lastRow12 = 0;
  platform.onPoll = [&](MemoryPlatform&) {
    if (trimmed(12).empty()) ++clearsSeen;
    lastRow12 = trimmed(12).size();
  };
  run();
  EXPECT_EQ(clearsSeen, 0);
  EXPECT_GT(lastRow12, 0u);
  EXPECT_EQ(platform.beeps, 1);
}

TEST_F(TitleScreenTest, ReturnToTitleContinuesColoursRestartStartsAgain) {
  // R, then Q at the output choice: back to the title screen. Then R, S on a
  // one-line sheet, ENTER at its end: a restart.
  addSheet("TKSUPT1", "one line\n");
  type({"r", "q", "r", "s"});
  typeWhenShown("Press ENTER to continue.", charKey(kEnter));
  platform.idlePollsBeforeEnd = 0;
  run();
  EXPECT_EQ(titleColours, (std::vector<int>{1, 2, 1}));
}

TEST_F(TitleScreenTest, TenThousandKeysTypedAheadEachBeepInTurn) {
  for (int i = 0; i < 10000; ++i) type({"x"});
  type({"q"});
  ProgramEnd end = run();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(platform.beeps, 10000);
}

TEST_F(TitleScreenTest, ThousandReturnsToTheTitleScreenDoNotNest) {
  // A thousand nested returns would still fit the stack, so the test
  // measures its depth: where returns do not nest, the title screen waits
  // for its key at the same depth every time; nested, each return would
  // take it a few hundred bytes deeper. Each way back is taken 250 times in
  // a row, so that the nesting of one would build up.
  addSheet("TKSUPT1", "one line\n");  // TKSUPT4 is missing
  const std::vector<Key> waysBack[] = {
      {"r", "q"},                   // Q at the output choice
      {"r", "s", "s"},              // a view stopped at once
      {"r", "p", "s"},              // a printout stopped at once
      {"u", "s", charKey(kEnter)},  // the report of a missing sheet
  };
  for (const std::vector<Key>& keys : waysBack) {
    for (int i = 0; i < 250; ++i) {
      for (const Key& key : keys) platform.type(key);
    }
  }
  type({"q"});
  std::uintptr_t deepest = UINTPTR_MAX, shallowest = 0;
  int titleWaits = 0;
  watch = [&] {
    if (program.screen().rowCodes(12).find("The ultimate") == std::string::npos) return;
    // The frame itself, not a local: under AddressSanitizer locals may live
    // on a stack of its own.
    auto depth = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    deepest = std::min(deepest, depth);
    shallowest = std::max(shallowest, depth);
    ++titleWaits;
  };
  ProgramEnd end = run();
  EXPECT_EQ(end.status, 0);
  EXPECT_FALSE(end.failure);
  EXPECT_GE(titleWaits, 1001);
  EXPECT_LT(shallowest - deepest, 1024u);
}

}  // namespace
}  // namespace tk
