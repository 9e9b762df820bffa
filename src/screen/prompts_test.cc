/*
 * Checks the shared prompt routines against a screen model and a platform held in memory. Each key
 * test queues its keys first, runs the routine, then compares the key given back, the count of
 * beeps or the cells drawn. A routine still waiting when the queue is empty ends in a Failure.
 */
#include "screen/prompts.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "testing/failure_of.h"
#include "testing/memory_platform.h"

namespace tk {
namespace {

TEST(CentreLine, StartColumns) {
  // Each start column is 40 less half the length, the half cut to a whole number: 27 characters
  // give 40 - 13 = 27.
  const std::pair<std::string, int> cases[] = {
      {"", 40},
      {"Press S to stop printout", 28},
      {"The ultimate role-playing game", 25},
      {"Press C to continue, S to stop, B for back", 19},
      {std::string(66, 'x'), 7},
      {"S-Screen  P-Printer  Q-Quit", 27},  // 26.5 rounds up
      {std::string(51, 'x'), 15},
      {"ver C.2", 37},
  };
  for (const auto& [text, column] : cases) {
    ScreenModel screen;
    centreLine(screen, 12, text);
    // The cursor stops just after the text, so its column less the length gives the start, even
    // for the empty text.
    EXPECT_EQ(screen.col(), column + static_cast<int>(text.size())) << text;
    if (!text.empty()) {
      EXPECT_EQ(screen.at(12, column).code, static_cast<std::uint8_t>(text[0])) << text;
    }
    // The smallest start here is 7, so the cell to the left exists.
    EXPECT_EQ(screen.at(12, column - 1).code, ' ') << text;
  }
}

TEST(CentreLine, ShorterTextLeavesTheLongerOnesEnds) {
  ScreenModel screen;
  screen.setColours(4, 0);
  centreLine(screen, 3, std::string(66, '#'));
  screen.setColours(7, 0);
  centreLine(screen, 3, "PAGE  1");
  // The 66 characters cover columns 7 to 72, the 7 later ones only 37 to 43, so both old ends stay
  // in their old colour.
  EXPECT_EQ(screen.at(3, 7).code, '#');
  EXPECT_EQ(screen.at(3, 7).fg, 4);
  EXPECT_EQ(screen.at(3, 72).code, '#');
  EXPECT_EQ(screen.rowCodes(3).substr(36, 7), "PAGE  1");
}

TEST(CentreLine, ArgumentsOffTheScreenFail) {
  ScreenModel screen;
  // Row 26 is the first below the screen, and 79 the shortest length refused.
  EXPECT_TRUE(
      failsWith([&] { centreLine(screen, 26, "x"); }, ErrorCode::kInternal, Location::kArguments));
  EXPECT_TRUE(failsWith([&] { centreLine(screen, 1, std::string(79, 'x')); }, ErrorCode::kInternal,
                        Location::kArguments));
}

TEST(ReadMenuKey, AcceptsBlankToLowerZAndUpperCases) {
  // "`" and "[" lie between the capitals and the small letters and must come back unchanged.
  const std::pair<Key, Key> accepted[] = {
      {"s", "S"}, {"S", "S"}, {"a", "A"}, {"z", "Z"},
      {" ", " "}, {"7", "7"}, {"`", "`"}, {"[", "["},
  };
  for (const auto& [typed, given] : accepted) {
    MemoryPlatform platform;
    platform.type(typed);
    EXPECT_EQ(readMenuKey(platform), given) << typed;
    EXPECT_EQ(platform.beeps, 0);
  }
}

TEST(ReadMenuKey, RejectedKeysBeepOnceEachAndAreDropped) {
  MemoryPlatform platform;
  const Key rejected[] = {charKey(kEnter),
                          charKey(kEscape),
                          charKey(kBackspace),
                          charKey(kTab),
                          "{",
                          "~",
                          charKey(127),
                          charKey(130),
                          charKey(255),
                          extendedKey(kF1),
                          extendedKey(kUp)};
  for (const Key& key : rejected) platform.type(key);
  // An accepted key at the end lets readMenuKey return once it has gone through the rejected ones.
  platform.type("p");
  EXPECT_EQ(readMenuKey(platform), "P");
  EXPECT_EQ(platform.beeps, static_cast<int>(std::size(rejected)));
}

class WaitForEnterTest : public ::testing::Test {
 protected:
  // The name hides the free function inside the class, so the call needs tk::.
  void waitForEnter() { tk::waitForEnter(platform, kHighlight, kNormal); }
  static constexpr Colours kHighlight{0, 7};
  static constexpr Colours kNormal{7, 0};
  MemoryPlatform platform;
  // Bound to the platform's own screen, so it must be declared after `platform`.
  ScreenModel& screen = platform.screen();
};

TEST_F(WaitForEnterTest, PromptInHighlightThenNormalColoursAndCursorOnRow24) {
  // Differs from both pairs, so the colours checked at the end can only come from the call.
  screen.setColours(12, 1);
  platform.type("x");
  platform.type(charKey(kEscape));
  platform.type(charKey(kEnter));
  waitForEnter();
  EXPECT_EQ(platform.beeps, 2);
  EXPECT_EQ(screen.rowCodes(24).substr(28, 24), "Press ENTER to continue.");
  EXPECT_EQ(screen.at(24, 29), (Cell{'P', 0, 7}));
  EXPECT_EQ(screen.at(24, 52).bg, 7);
  // The prompt ends in column 52; the next cell keeps its first background.
  EXPECT_EQ(screen.at(24, 53).bg, 0);
  EXPECT_EQ(screen.fg(), 7);
  EXPECT_EQ(screen.bg(), 0);
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.col(), 1);
}

TEST_F(WaitForEnterTest, FunctionKeysOnlyBeep) {
  platform.type(extendedKey(kF1));
  platform.type(extendedKey(kDown));
  // Still waiting when the keys ran out.
  EXPECT_TRUE(failsWith([&] { waitForEnter(); }, ErrorCode::kTerminalGone, Location::kKeyboard));
  EXPECT_EQ(platform.beeps, 2);
}

}  // namespace
}  // namespace tk
