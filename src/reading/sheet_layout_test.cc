#include "reading/sheet_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/program_fixture.h"

namespace tk {
namespace {

// finish() must run before anything is read: it counts a last line without a line end, adds the
// last page to linesOnPages() and sorts the warnings.
SheetLayout layoutOf(const std::string& text) {
  SheetLayout layout;
  layout.take(text);
  layout.finish();
  return layout;
}

// Leaves the column out, which is 0 for the page and width warnings compared through this helper.
std::vector<std::string> warningsOf(const std::string& text) {
  std::vector<std::string> found;
  SheetLayout layout = layoutOf(text);
  for (const LayoutWarning& w : layout.warnings()) {
    found.push_back(std::to_string(w.line) + ": " + w.message);
  }
  return found;
}

using Counts = std::vector<std::uint64_t>;

TEST(SheetLayout, CountsLinesAndPages) {
  struct Case {
    std::string text;
    std::uint64_t lines, breaks, screenPages, printedPages;
    Counts onPages;
    std::uint64_t warnings;
  };
  const Case cases[] = {
      {"", 0, 0, 1, 1, {0}, 0},
      {"a\nb\n", 2, 0, 1, 1, {2}, 0},
      {"a\nb", 2, 0, 1, 1, {2}, 0},
      {"\n", 1, 0, 1, 1, {1}, 0},
      {numberedLines(21), 21, 0, 1, 1, {21}, 0},
      {numberedLines(22), 22, 0, 2, 1, {22}, 0},  // the ENTER prompt on a screen of its own
      {numberedLines(54), 54, 0, 3, 1, {54}, 0},
      {numberedLines(54) + "last", 55, 0, 3, 1, {55}, 0},
      {numberedLines(55), 55, 0, 3, 2, {55, 0}, 1},  // a blank sheet of paper at the end
      {numberedLines(59), 59, 0, 3, 2, {55, 4}, 1},
      {numberedLines(110), 110, 0, 6, 3, {55, 55, 0}, 1},
      {numberedLines(30) + "\f\n" + numberedLines(30), 61, 1, 4, 2, {30, 31}, 0},
      {numberedLines(30) + "\f" + numberedLines(30), 60, 1, 4, 2, {30, 30}, 0},
      {"cover\n\f\n" + numberedLines(30), 32, 1, 3, 2, {1, 31}, 1},
      {numberedLines(10) + "\f", 11, 1, 2, 2, {10, 0}, 1},
      {"a\fb\fc\n", 1, 2, 3, 3, {1, 1, 1}, 3},
      {numberedLines(22) + "\fafter\n", 23, 1, 3, 2, {22, 1}, 1},
      // Folded lines fill paper before the printout's 55 lines: the page
      // of paper ends on its own, as the PDF and --pages count it.
      {std::string(10000, 'x') + "\n", 1, 0, 1, 2, {55, 21}, 1},
      {std::string(129 + 132 * 54, 'x'), 1, 0, 1, 1, {55}, 1},            // 55 lines of paper
      {std::string(129 + 132 * 54, 'x') + "\n", 1, 0, 1, 2, {55, 0}, 2},  // and a margin
      {std::string(129 + 132 * 54 + 1, 'x') + "\n", 1, 0, 1, 2, {55, 1}, 2},
      {std::string(400, 'y') + "\n" + numberedLines(54), 55, 0, 3, 3, {55, 3, 0}, 3},
      {std::string(400, 'y') + "\n" + numberedLines(51) + "\f" + numberedLines(10),
       62,
       1,
       4,
       3,
       {55, 0, 10},
       2},
  };
  for (const Case& c : cases) {
    SheetLayout layout = layoutOf(c.text);
    const std::string name = testing::PrintToString(c.text.substr(0, 40));
    EXPECT_EQ(layout.lines(), c.lines) << name;
    EXPECT_EQ(layout.pageBreaks(), c.breaks) << name;
    EXPECT_EQ(layout.screenPages(), c.screenPages) << name;
    EXPECT_EQ(layout.printedPages(), c.printedPages) << name;
    EXPECT_EQ(layout.linesOnPages(), c.onPages) << name;
    EXPECT_EQ(layout.warningCount(), c.warnings) << name;
  }
}

TEST(SheetLayout, WarnsOfPagesThatHoldAlmostNothing) {
  EXPECT_EQ(warningsOf(numberedLines(59)),
            std::vector<std::string>{
                "56: printed page 2 holds only 4 lines (56 to 59), run over from the full page 1, "
                "at the end of the sheet; shorten the sheet by 5 lines to end it on page 1"});
  EXPECT_EQ(warningsOf(numberedLines(55)),
            std::vector<std::string>{
                "56: printed page 2 is blank, run over from the full page 1, at the end of the "
                "sheet; shorten the sheet by 1 line to end it on page 1"});
  EXPECT_EQ(warningsOf(numberedLines(57) + "\f" + numberedLines(40)).at(0),
            "56: printed page 2 holds only 2 lines (56 to 57), run over from the full page 1, "
            "before the page break in line 58; shorten the text before that page break by 3 "
            "lines, or break the page earlier");
  EXPECT_EQ(warningsOf(numberedLines(10) + "\f"),
            std::vector<std::string>{
                "11: printed page 2 is blank, after the page break in line 11, at the end of the "
                "sheet; remove that page break"});
  EXPECT_EQ(warningsOf("cover\n\f\n" + numberedLines(30)),
            std::vector<std::string>{
                "1: printed page 1 holds only 1 line (line 1), before the page break in line 2; "
                "move a page break, or give the page more to hold"});
  const std::string folded = std::string(400, 'y') + "\n";  // 4 lines on paper
  EXPECT_EQ(warningsOf(folded + numberedLines(54)).at(1),
            "53: printed page 2 holds only 3 lines (53 to 55), run over from page 1, which folded "
            "lines filled, where the printout ends a page after 55 lines of the sheet; shorten the "
            "lines before it that are longer than 129 characters, which fold on paper");
  EXPECT_EQ(
      warningsOf(std::string(129 + 132 * 54 + 1, 'x')).at(1),
      "1: printed page 2 holds only 1 line (line 1), run over from page 1, which folded lines "
      "filled, at the end of the sheet; shorten the lines before it that are longer than 129 "
      "characters, which fold on paper");
  // Six lines are a page worth its paper; so is any printout of one page.
  EXPECT_TRUE(warningsOf(numberedLines(61)).empty());
  EXPECT_TRUE(warningsOf("one line\n").empty());
}

TEST(SheetLayout, WarnsOfLinesWiderThanTheScreen) {
  EXPECT_TRUE(warningsOf(std::string(80, 'x') + "\n").empty());
  EXPECT_EQ(
      warningsOf("ok\n" + std::string(81, 'x') + "\n"),
      std::vector<std::string>{
          "2: line 2 is 81 columns wide: it takes 2 rows on the screen; a screen row holds 80"});
  // With the margin, a line of 130 characters passes the printer's 132.
  EXPECT_EQ(warningsOf(std::string(129, 'x')).at(0).find("on paper"), std::string::npos);
  // 3 columns of margin and 130 characters make 133, one too many, while 129 just fill the line.
  // On the screen, (130 + 79) / 80 gives 2 rows.
  EXPECT_EQ(warningsOf(std::string(130, 'x')).at(0),
            "1: line 1 is 130 columns wide: it takes 2 rows on the screen and 2 lines on paper; a "
            "screen row holds 80");
  EXPECT_EQ(layoutOf(std::string(130, 'x')).foldedLines(), 1u);
  EXPECT_EQ(layoutOf(std::string(129, 'x')).foldedLines(), 0u);
  // Characters count, not bytes; a page break starts the screen afresh.
  EXPECT_EQ(layoutOf(std::string(40, 'x') + "\f" + std::string(60, 'y')).wideLines(), 0u);
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "═";
  EXPECT_TRUE(warningsOf(wide + "\n" + wide).empty());
}

// The decoded text of codes 1 to 31 is their glyphs: each one a printer
// device would obey is a warning at its line and column (a page break
// counts as a column, as the sheet stores it).
TEST(SheetLayout, WarnsOfCodesAPrinterDeviceObeysWithTheirColumn) {
  SheetLayout layout = layoutOf("x\f\u266A\n\u2554\u00A7\u25CB\u25D9\n\u2640\u2591\u00E9\n");
  std::vector<std::string> found;
  std::string message;
  for (const LayoutWarning& w : layout.warnings()) {
    if (w.column == 0) continue;  // the short pages the page break makes
    // Keeps the text up to the first closing bracket, that is the glyph and its code. The rest of
    // the wording is compared once, below, on the first warning.
    found.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + ": " +
                    w.message.substr(0, w.message.find(')') + 1));
    if (message.empty()) message = w.message;
  }
  // ♀ is code 12, which a sheet holds only as a page break.
  EXPECT_EQ(found, (std::vector<std::string>{"1:3: \u266A (code 13)", "2:2: \u00A7 (code 21)",
                                             "2:3: \u25CB (code 9)", "2:4: \u25D9 (code 10)"}));
  EXPECT_EQ(message, printerControlWarning(13));
}

TEST(SheetLayout, KeepsTheFirstWarningsAndCountsThemAll) {
  std::string text;
  // At 100 characters each line is too wide for the screen but fits the printer line, so it gives
  // exactly one warning. Nine full pages take 495 lines and the tenth holds 25, too many for a
  // short-page warning, so the total stays at 520.
  for (int i = 0; i < 520; ++i) text += std::string(100, 'x') + "\n";
  SheetLayout layout = layoutOf(text);
  EXPECT_EQ(layout.warningCount(), 520u);
  EXPECT_EQ(layout.warnings().size(), SheetLayout::kMaxKept);
  EXPECT_EQ(layout.wideLines(), 520u);
  EXPECT_EQ(layout.printedPages(), 10u);
}

}  // namespace
}  // namespace tk
