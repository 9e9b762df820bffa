/*
 * Checks the cursor, wrapping, scrolling and colours of the screen model, mostly by writing at the
 * edges and reading single cells back.
 */
#include "screen/screen_model.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(ScreenModel, ClearFillsWithBlanksInCurrentColoursAndHomesCursor) {
  ScreenModel screen;
  screen.setColours(14, 1);
  screen.moveTo(10, 10);
  screen.clear();
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.col(), 1);
  EXPECT_EQ(screen.at(25, 80), (Cell{' ', 14, 1}));
}

TEST(ScreenModel, WriteAdvancesAndWrapsAfterColumn80) {
  ScreenModel screen;
  // Two characters fit in columns 79 and 80; the third wraps to row 4 and leaves the cursor in
  // column 2.
  screen.moveTo(3, 79);
  screen.write("abc");
  EXPECT_EQ(screen.at(3, 79).code, 'a');
  EXPECT_EQ(screen.at(3, 80).code, 'b');
  EXPECT_EQ(screen.at(4, 1).code, 'c');
  EXPECT_EQ(screen.col(), 2);
}

TEST(ScreenModel, WriteIntoColumn80NeverScrollsOnAnyRow) {
  // Row 25 matters most: a scroll there would carry "top" off row 1.
  for (int row : {1, 24, 25}) {
    ScreenModel screen;
    screen.moveTo(1, 1);
    screen.write("top");
    screen.moveTo(row, 80);
    screen.write("X");
    EXPECT_EQ(screen.at(1, 1).code, 't') << "row " << row;
    EXPECT_EQ(screen.at(row, 80).code, 'X') << "row " << row;
  }
}

TEST(ScreenModel, WritePastRow25AndLineEndAtRow25Scroll) {
  ScreenModel screen;
  screen.moveTo(2, 1);
  screen.write("second");
  screen.moveTo(25, 80);
  screen.write("XY");  // Y goes past the last cell
  // Y causes exactly one scroll: row 2 moves to row 1, and X from row 25 to row 24.
  EXPECT_EQ(screen.rowCodes(1).substr(0, 6), "second");
  EXPECT_EQ(screen.at(24, 80).code, 'X');
  EXPECT_EQ(screen.at(25, 1).code, 'Y');

  screen.lineEnd();
  EXPECT_EQ(screen.rowCodes(24).substr(0, 1), "Y");
  EXPECT_EQ(screen.row(), 25);
  EXPECT_EQ(screen.col(), 1);
}

TEST(ScreenModel, ScrolledInRowTakesCurrentColours) {
  ScreenModel screen;
  screen.setColours(2, 3);
  screen.moveTo(25, 1);
  screen.lineEnd();
  EXPECT_EQ(screen.at(25, 40), (Cell{' ', 2, 3}));
}

TEST(ScreenModel, RowTextShowsGlyphs) {
  ScreenModel screen;
  screen.write(std::string{static_cast<char>(201), 1, 27});
  // Each of the three glyphs takes three bytes in UTF-8, hence 9.
  EXPECT_EQ(screen.rowText(1).substr(0, 9), "╔☺←");
}

}  // namespace
}  // namespace tk
