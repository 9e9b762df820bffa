/*
 * Checks the arithmetic behind a PDF printout: text size and page orientation, media names, option
 * settings, pages sharing a sheet, and the creation date. The font figures are fixed constants, so
 * the results don't depend on an installed font. The page that layOutPage returns is fed on to
 * sheetFor and slotOnSheet, the same path the PDF sink takes when it opens a document and begins
 * each page. Most tests walk a table of cases and name the failing one in the message.
 */
#include "printhelper/pdf_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/failure_of.h"

namespace tk {
namespace {

// DejaVu Sans Mono's figures, as the PDF sink measures them.
constexpr FontMetrics kMono = {0.6020508, 0.9379883, 1.1879883, 0.0097656};
// Sizes are in points, 72 to the inch: 8.5 x 11 in is 612 x 792, and A5's 148 mm is 148 / 25.4 *
// 72 = 419.53.
constexpr PaperSize kLetter = {612, 792};
constexpr PaperSize kLegal = {612, 1008};
constexpr PaperSize kA5 = {419.53, 595.28};
constexpr PaperSize kA3 = {841.89, 1190.55};

TEST(PdfLayout, ScreenSheetsStandAndInstructionsLie) {
  const struct {
    PaperSize paper;
    int columns;
    bool landscape;
  } cases[] = {
      {kA4, 83, false},    {kA4, 132, true},    {kLetter, 83, false},          {kLetter, 132, true},
      {kLegal, 83, false}, {kLegal, 132, true}, {{841.89, 595.28}, 83, false},  // A4 given lying
  };
  for (const auto& c : cases) {
    PageLayout page = layOutPage(c.paper, kMono, c.columns, 55);
    // The flag describes the page that comes out, not whether the paper was turned: A4 given as
    // 841.89 x 595.28 must still stand for 83 columns.
    EXPECT_EQ(page.landscape, c.landscape)
        << c.paper.width << "x" << c.paper.height << " " << c.columns;
    EXPECT_EQ(page.width > page.height, c.landscape);
  }
}

// Upright wins as soon as its text reaches kReadableFontSize; only below that does the orientation
// with the larger text win. Ten rows keep the height from limiting the size in the first case.
TEST(PdfLayout, UprightWhenReadableEvenIfTurnedGivesLargerText) {
  // A3 and 100 columns of 10 rows: 12.9 pt upright, 18.6 pt turned.
  PageLayout readable = layOutPage(kA3, kMono, 100, 10);
  EXPECT_FALSE(readable.landscape);
  EXPECT_GE(readable.fontSize, kReadableFontSize);
  // A4 and 132 columns: 6.6 pt upright, so it turns, for 8.2 pt.
  PageLayout small = layOutPage(kA4, kMono, 132, 55);
  EXPECT_TRUE(small.landscape);
  // Turning only has to help, not reach the readable size.
  EXPECT_LT(small.fontSize, kReadableFontSize);
  // The instructions' 80 columns stand upright on A4 at a readable size.
  PageLayout instructions = layOutPage(kA4, kMono, 80, 55);
  EXPECT_FALSE(instructions.landscape);
  EXPECT_GE(instructions.fontSize, kReadableFontSize);
}

TEST(PdfLayout, LargestTextWithTheMarginsKept) {
  const double tolerance = 1e-6;
  for (PaperSize paper : {kA4, kLetter, kLegal, kA5, kA3}) {
    for (int columns : {40, 83, 100, 132, 200}) {
      SCOPED_TRACE(std::to_string(paper.width) + " " + std::to_string(columns));
      PageLayout page = layOutPage(paper, kMono, columns, 55);
      // Glyphs may reach past their cells by the overhang, so the ink edge, not the cell edge, has
      // to respect the margin on both sides.
      double ink = kMono.overhang * page.fontSize;
      double left = page.left - ink;
      double right = page.width - (page.left + columns * page.advance + ink);
      // The baseline lies boxAscent below the top of the first row's box, so stepping back up
      // gives the top of the text block.
      double top = page.baseline - kMono.boxAscent * page.fontSize;
      double bottom = page.height - (top + 55 * page.pitch);
      for (double margin : {left, right, top, bottom})
        EXPECT_GE(margin, kMinimumMargin - tolerance);
      // Centred, and as large as fits: the margins are met on one axis.
      EXPECT_NEAR(left, right, tolerance);
      EXPECT_NEAR(top, bottom, tolerance);
      EXPECT_NEAR(std::min(left, top), kMinimumMargin, tolerance);
      // Rows are exactly one box height apart, so vertical box lines join from row to row.
      EXPECT_DOUBLE_EQ(page.pitch, kMono.boxHeight * page.fontSize);
    }
  }
  // The width decides here: 83 * 0.60205 * 10.55 is about 527 of 595 points, leaving 34 a side,
  // while 55 rows take about 689 of 842 and leave 76 above and below.
  EXPECT_NEAR(layOutPage(kA4, kMono, 83, 55).fontSize, 10.55, 0.01);
}

TEST(PdfLayout, SizedMediaNames) {
  const struct {
    const char* name;
    std::optional<PaperSize> size;
  } cases[] = {
      {"iso_a4_210x297mm", PaperSize{595.276, 841.89}},
      {"na_letter_8.5x11in", PaperSize{612, 792}},
      {"na_legal_8.5x14in", PaperSize{612, 1008}},
      {"om_small-photo_100x150mm", PaperSize{283.465, 425.197}},
      {"Custom.612x792", PaperSize{612, 792}},
      {"custom.21x29.7cm", PaperSize{595.276, 841.89}},
      {"Custom.4x6in", PaperSize{288, 432}},
      {"A4", std::nullopt},
      {"iso_a4", std::nullopt},
      {"a4_210x297mm", std::nullopt},  // one part short of a PWG name
      {"iso_a4_210x297", std::nullopt},
      {"iso_a4_210x297ft", std::nullopt},
      {"iso_a4_0x297mm", std::nullopt},
      {"iso_a4_-210x297mm", std::nullopt},
      {"Custom.", std::nullopt},
      {"Custom.100000x100000mm", std::nullopt},
      {"Custom.612x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto size = sizedMediaName(c.name);
    // Stops the test on a mismatch, so c.size holds a value wherever size does below.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.name;
    if (!size) continue;
    EXPECT_NEAR(size->width, c.size->width, 0.01) << c.name;
    EXPECT_NEAR(size->height, c.size->height, 0.01) << c.name;
  }
}

TEST(PdfLayout, TheOptionsAPdfFileTakes) {
  // With no media set, the sink falls back to the system's paper, then to A4.
  PdfSettings none = pdfSettings({}, "x.pdf");
  EXPECT_EQ(none.media, std::nullopt);
  EXPECT_EQ(none.numberUp, 1);
  EXPECT_FALSE(none.prettyprint);
  // Of a repeated option the last value counts, so number-up 4 then 2 gives 2. An empty
  // prettyprint value switches it on.
  PdfSettings later = pdfSettings({3,
                                   {{"media", "A4"},
                                    {"number-up", "4"},
                                    {"prettyprint", ""},
                                    {"media", "Letter"},
                                    {"number-up", "2"}}},
                                  "x.pdf");
  EXPECT_EQ(later.media, "Letter");
  EXPECT_EQ(later.numberUp, 2);
  EXPECT_TRUE(later.prettyprint);
  EXPECT_FALSE(
      pdfSettings({1, {{"prettyprint", ""}, {"prettyprint", "false"}}}, "x.pdf").prettyprint);
}

TEST(PdfLayout, OptionsAPdfFileCannotCarryOutAreRefused) {
  const std::pair<JobOption, const char*> cases[] = {
      {{"sides", "two-sided-long-edge"},
       "/tmp/x.pdf: a PDF file takes only -o media=PAPER, number-up and prettyprint, not -o sides"},
      {{"number-up", "3"}, "/tmp/x.pdf: a PDF file takes -o number-up=1, 2 or 4, not 3"},
      {{"number-up", "16"}, "/tmp/x.pdf: a PDF file takes -o number-up=1, 2 or 4, not 16"},
      {{"number-up", ""}, "/tmp/x.pdf: a PDF file takes -o number-up=1, 2 or 4, not "},
  };
  for (const auto& [option, detail] : cases) {
    // The sink reads the settings before it creates its document, so a refusal here comes before
    // any output file is made.
    auto failure = failureOf([&] { pdfSettings({1, {option}}, "/tmp/x.pdf"); });
    ASSERT_TRUE(failure) << option.name << "=" << option.value;
    EXPECT_EQ(failure->code, ErrorCode::kDeviceFault);
    EXPECT_EQ(failure->location, Location::kPrinterOpen);
    EXPECT_EQ(failure->detail, detail);
  }
}

TEST(PdfLayout, PagesToASheetInReadingOrderWithinTheMargin) {
  PageLayout page = layOutPage(kA4, kMono, 83, 55);
  PaperSize two = sheetFor(kA4, page, 2);
  EXPECT_GT(two.width, two.height);
  PaperSize four = sheetFor(kA4, page, 4);
  EXPECT_LT(four.width, four.height);
  PaperSize one = sheetFor(kA4, page, 1);
  EXPECT_EQ(one.width, page.width);
  for (auto [sheet, numberUp] : {std::pair{two, 2}, std::pair{four, 4}}) {
    // Starts above and left of the sheet, so slot 0 passes the order check too.
    PageSlot previous{-1, -1, 0};
    for (int slot = 0; slot < numberUp; ++slot) {
      PageSlot at = slotOnSheet(sheet, page, numberUp, slot);
      SCOPED_TRACE(testing::Message() << numberUp << " up, slot " << slot);
      // Each page whole inside the margin, after the one before it.
      EXPECT_GE(at.x, kMinimumMargin - 1e-9);
      EXPECT_GE(at.y, kMinimumMargin - 1e-9);
      EXPECT_LE(at.x + page.width * at.scale, sheet.width - kMinimumMargin + 1e-9);
      EXPECT_LE(at.y + page.height * at.scale, sheet.height - kMinimumMargin + 1e-9);
      // Either a lower row or further right in the same row.
      EXPECT_TRUE(at.y > previous.y + 1 || (at.y == previous.y && at.x > previous.x));
      // Without margins, two A4 pages side by side would scale by 595.28 / 841.89 = 0.707 and four
      // by 0.5; the margins take a little more.
      EXPECT_GT(at.scale, 0.4);
      EXPECT_LT(at.scale, 0.75);
      previous = at;
    }
  }
  PageSlot whole = slotOnSheet(one, page, 1, 0);
  // A single page already carries its own margins, so it is neither shrunk nor shifted.
  EXPECT_EQ(whole.scale, 1);
  EXPECT_EQ(whole.x, 0);
}

TEST(PdfLayout, CreationDate) {
  const std::time_t now = 1'000'000'000;  // 2001-09-09T01:46:40Z
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "2001-09-09T01:46:40Z"}, {"", "2001-09-09T01:46:40Z"},
      {"0", "1970-01-01T00:00:00Z"},     {"1700000000", "2023-11-14T22:13:20Z"},
      {"-1", "2001-09-09T01:46:40Z"},    {"12x", "2001-09-09T01:46:40Z"},
      {" 12", "2001-09-09T01:46:40Z"},   {"99999999999999", "2001-09-09T01:46:40Z"},
  };
  // The sink passes SOURCE_DATE_EPOCH as the setting. Anything but a plain count of seconds in
  // range falls back to now: unset, empty, signed, with a leading blank or trailing letters, or
  // too large.
  for (const auto& [setting, date] : cases) {
    EXPECT_EQ(pdfCreationDate(setting, now), date) << (setting ? setting : "(unset)");
  }
}

}  // namespace
}  // namespace tk
