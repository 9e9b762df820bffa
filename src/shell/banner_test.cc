/*
 * Checks that both banner fills share one shape and that the animation steps its colour, fill and
 * pace in order. The animation tests run the whole program on a memory platform, whose poll
 * callback sees the screen a half has just drawn. The callback, any typed key and the idle poll
 * limit have to be set before run().
 */
#include "shell/banner.h"

#include <gtest/gtest.h>

#include "testing/program_fixture.h"

namespace tk {
namespace {

TEST(BannerRows, SixtySixColumnsFromFirstToLastAndSameCellsInBothFills) {
  auto block = bannerRows(static_cast<char>(219));
  auto shade = bannerRows(static_cast<char>(176));
  bool firstColumnUsed = false, lastColumnUsed = false;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(block[i].size(), 66u);
    for (std::size_t c = 0; c < 66; ++c) {
      // The cast matters where char is signed: code 219 is then stored as a negative value and
      // would not equal the plain number.
      bool filled = block[i][c] == static_cast<char>(219);
      EXPECT_TRUE(filled || block[i][c] == ' ');
      EXPECT_EQ(shade[i][c], filled ? static_cast<char>(176) : ' ');
    }
    // Gathered over the rows because no row fills both edges: the top one ends in a blank, the
    // other four begin with blanks.
    firstColumnUsed |= block[i][0] != ' ';
    lastColumnUsed |= block[i][65] != ' ';
  }
  EXPECT_TRUE(firstColumnUsed);
  EXPECT_TRUE(lastColumnUsed);
}

// Holds both the program's colour counter and the colour found on the frame, so a counter that
// moves without reaching the screen is noticed.
struct Half {
  int colour;
  std::uint8_t fill;  // banner cell of the T's top bar
  std::uint8_t frameColour;
};

class AnimationTest : public ProgramTest {
 protected:
  // Records each half as the screen stands when the key is polled.
  void recordHalves() {
    platform.onPoll = [this](MemoryPlatform&) {
      const ScreenModel& screen = program.screen();
      halves.push_back({program.values.bannerColour, screen.at(5, 7).code, screen.at(1, 1).fg});
    };
  }
  std::vector<Half> halves;
};

TEST_F(AnimationTest, ColoursStepThroughOneToFifteenAlternatingFills) {
  recordHalves();
  platform.idlePollsBeforeEnd = 32;
  run();
  ASSERT_GE(halves.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) {
    // Half 14 has colour 15 and half 15 is back at 1, now shaded, since fifteen colours against
    // two fills swap the pairing on each round.
    int expected = static_cast<int>(i % 15) + 1;
    EXPECT_EQ(halves[i].colour, expected) << "half " << i;
    EXPECT_EQ(halves[i].frameColour, expected) << "half " << i;
    EXPECT_EQ(halves[i].fill, i % 2 == 0 ? 219 : 176) << "half " << i;
  }
}

TEST_F(AnimationTest, TextLinesKeepNormalColours) {
  platform.idlePollsBeforeEnd = 20;
  run();
  for (auto [row, col] : {std::pair{12, 25}, {17, 15}, {19, 15}, {23, 70}, {10, 60}}) {
    EXPECT_EQ(program.screen().at(row, col).fg, 7);
    EXPECT_EQ(program.screen().at(row, col).bg, 0);
  }
}

TEST_F(AnimationTest, WaitingKeyIsTakenAfterTheFirstBlockHalf) {
  recordHalves();
  type({"x"});
  platform.idlePollsBeforeEnd = 1;
  run();
  // Half 0 takes "x" (beep); the next call starts again with a block half.
  ASSERT_GE(halves.size(), 2u);
  EXPECT_EQ(halves[0].fill, 219);
  EXPECT_EQ(halves[0].colour, 1);
  EXPECT_EQ(halves[1].fill, 219);
  // The colour goes on from the program's values, while the fill order starts afresh with each
  // call.
  EXPECT_EQ(halves[1].colour, 2);
  EXPECT_EQ(platform.beeps, 1);
}

TEST_F(AnimationTest, RejectedKeyAfterShadeHalfRestartsWithBlockInNextColour) {
  recordHalves();
  // The first poll gets nothing; "x" is typed during the shade half.
  int polls = 0;
  // Replaces the callback set by recordHalves, so it has to record the halves itself.
  platform.onPoll = [&](MemoryPlatform& p) {
    const ScreenModel& screen = program.screen();
    halves.push_back({program.values.bannerColour, screen.at(5, 7).code, screen.at(1, 1).fg});
    if (++polls == 2) p.type("x");
  };
  platform.idlePollsBeforeEnd = 2;
  run();
  ASSERT_GE(halves.size(), 3u);
  EXPECT_EQ(halves[1].fill, 176);
  EXPECT_EQ(halves[2].fill, 219);
  EXPECT_EQ(halves[2].colour, 3);
}

TEST_F(AnimationTest, HalvesArePacedByTheClock) {
  std::vector<std::int64_t> times;
  platform.onPoll = [&](MemoryPlatform& p) { times.push_back(p.nowMs()); };
  platform.idlePollsBeforeEnd = 4;
  run();
  ASSERT_GE(times.size(), 4u);
  // With no key, a half lasts until its deadline, so successive polls lie one period apart.
  EXPECT_EQ(times[1] - times[0], kBannerHalfMs);
  EXPECT_EQ(times[3] - times[2], kBannerHalfMs);
}

}  // namespace
}  // namespace tk
