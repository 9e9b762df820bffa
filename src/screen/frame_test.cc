/*
 * Checks the border by drawing it into a real screen model and reading the cells back, as glyph
 * text, raw codes or colours. The cases cover a large frame around existing text, a redraw in
 * another colour, the smallest rectangles, and bounds that must be refused.
 */
#include "screen/frame.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "testing/failure_of.h"

namespace tk {
namespace {

std::string glyphs(const ScreenModel& screen, int row) { return screen.rowText(row); }

TEST(DrawFrame, TitleFrameCellsAndNothingElse) {
  ScreenModel screen;
  screen.moveTo(12, 10);
  screen.write("inside");
  screen.moveTo(25, 1);
  screen.write("below");
  screen.setColours(3, 0);
  drawFrame(screen, 1, 1, 24, 80);

  EXPECT_EQ(
      glyphs(screen, 1), "╔" + [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "═";
        return s;
      }() + "╗");
  for (int row = 2; row <= 23; ++row) {
    EXPECT_EQ(screen.at(row, 1).code, 186);
    EXPECT_EQ(screen.at(row, 80).code, 186);
    EXPECT_EQ(screen.at(row, 1).fg, 3);
  }
  EXPECT_EQ(screen.at(24, 1).code, 200);
  EXPECT_EQ(screen.at(24, 2).code, 205);
  EXPECT_EQ(screen.at(24, 80).code, 188);
  // One byte a cell here, so offset 9 is column 10; in the glyph text a box glyph takes three.
  EXPECT_EQ(screen.rowCodes(12).substr(9, 6), "inside");
  // The text was written before the colour change, so it must keep the starting colour 7.
  EXPECT_EQ(screen.at(12, 10).fg, 7);
  EXPECT_EQ(screen.rowCodes(25).substr(0, 5), "below");
  EXPECT_EQ(screen.fg(), 3);
}

TEST(DrawFrame, RedrawChangesOnlyTheBorderColour) {
  ScreenModel screen;
  drawFrame(screen, 1, 1, 24, 80);
  screen.moveTo(5, 7);
  screen.write("banner");
  ScreenModel before = screen;
  screen.setColours(12, 0);
  drawFrame(screen, 1, 1, 24, 80);
  int changed = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (screen.at(row, col) == before.at(row, col)) continue;
      ++changed;
      EXPECT_EQ(screen.at(row, col).code, before.at(row, col).code);
    }
  }
  // Two edges of 80 cells and two sides of 22 (rows 2 to 23): 160 + 44.
  EXPECT_EQ(changed, 204);
}

TEST(DrawFrame, DegenerateRectangles) {
  struct Case {
    int top, left, bottom, right;
    std::vector<std::string> rows;  // from row `top`, columns left..right
  };
  // Neighbouring columns leave no horizontal line, two rows leave no sides, and a single row ends
  // up showing the bottom edge.
  const Case cases[] = {
      {2, 5, 4, 6, {"╔╗", "║║", "╚╝"}},
      {2, 5, 3, 8, {"╔══╗", "╚══╝"}},
      {2, 5, 2, 8, {"╚══╝"}},
  };
  for (const Case& c : cases) {
    ScreenModel screen;
    drawFrame(screen, c.top, c.left, c.bottom, c.right);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      std::string row = screen.rowText(c.top + static_cast<int>(i));
      // Four blanks before column 5, and each glyph is three bytes.
      EXPECT_EQ(row.substr(4, c.rows[i].size()), c.rows[i]) << "row " << c.top + i;
    }
  }
}

TEST(DrawFrame, RectangleOffTheScreenFails) {
  ScreenModel screen;
  // Equal columns are refused although both lie on the screen; the next two cases go one row past
  // the top and the bottom.
  EXPECT_TRUE(failsWith([&] { drawFrame(screen, 1, 5, 24, 5); }, ErrorCode::kInternal,
                        Location::kArguments));
  EXPECT_TRUE(failsWith([&] { drawFrame(screen, 0, 1, 24, 80); }, ErrorCode::kInternal,
                        Location::kArguments));
  EXPECT_TRUE(failsWith([&] { drawFrame(screen, 1, 1, 26, 80); }, ErrorCode::kInternal,
                        Location::kArguments));
}

}  // namespace
}  // namespace tk
