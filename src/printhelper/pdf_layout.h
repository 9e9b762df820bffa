// Where the text of a PDF printout goes on its paper, and the settings a PDF
// file takes from the user and the environment. Plain arithmetic and
// parsing; the PDF sink does the drawing.
#ifndef THORNKEEPER_PRINTHELPER_PDF_LAYOUT_H_
#define THORNKEEPER_PRINTHELPER_PDF_LAYOUT_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "printer/print_options.h"

namespace tk {

// Paper in points (1/72 inch), either way round.
struct PaperSize {
  double width = 0;
  double height = 0;
};

inline constexpr PaperSize kA4 = {595.28, 841.89};
inline constexpr double kPointsPerMm = 72 / 25.4;
inline constexpr double kMinimumMargin = 12 * kPointsPerMm;
// Text this size or larger is read with ease on a page held upright.
inline constexpr double kReadableFontSize = 10;

// What the layout needs of a monospace font, per point of font size.
struct FontMetrics {
  double advance = 0;    // from one column to the next
  double boxAscent = 0;  // how far the box-drawing glyphs reach above the baseline
  double boxHeight = 0;  // their whole height, which is the line pitch, so they join
  double overhang = 0;   // how far the widest glyphs reach past their cell on either side
};

struct PageLayout {
  double width = 0;  // the page as it lies: wider than high in landscape
  double height = 0;
  bool landscape = false;
  double fontSize = 0;
  double left = 0;      // x of column 0's cell
  double baseline = 0;  // y of row 0's baseline, from the top of the page
  double advance = 0;   // x from one column to the next
  double pitch = 0;     // y from one row to the next
};

// The largest text at which `columns` by `rows` cells fit on `paper` with at
// least kMinimumMargin on every side, the block of cells centred; the paper
// upright when the text is kReadableFontSize or more so, else turned
// whichever way gives the larger text (upright on a tie).
// REQUIRES: columns and rows > 0; every metric > 0 but overhang (>= 0).
PageLayout layOutPage(PaperSize paper, const FontMetrics& font, int columns, int rows);

// A paper size named as print services name media with its size in the
// name: PWG names (iso_a4_210x297mm, na_letter_8.5x11in) and custom sizes
// (Custom.WIDTHxHEIGHT, in points or with mm, cm or in after it). Nothing
// for other names, which the paper table knows or not.
std::optional<PaperSize> sizedMediaName(std::string_view name);

// What a PDF file takes of the job options: the paper (-o media=...), the
// pages to a sheet (-o number-up=2 or 4) and whether each page has a header
// line (-o prettyprint; the program writes the header into the printout, so
// the page is only taller here). A later option of a name wins.
struct PdfSettings {
  std::optional<std::string> media;
  int numberUp = 1;
  bool prettyprint = false;
};
// Throws Failure (kPrinterOpen) naming `path` for an option a PDF file
// cannot carry out, or a value it does not take.
PdfSettings pdfSettings(const PrintOptions& options, const std::string& path);

// Where one page of a sheet of `numberUp` pages goes: its top-left corner
// on the sheet and the scale it is drawn at.
struct PageSlot {
  double x = 0;
  double y = 0;
  double scale = 1;
};
// The sheet that `numberUp` pages of `page` (each laid out as a whole) go
// on: `paper` lying for 2, standing for 4, upright as `page` for 1.
PaperSize sheetFor(PaperSize paper, const PageLayout& page, int numberUp);
// Page `slot` (from 0, in reading order: left to right, then down) of a
// sheet of `numberUp`: each page scaled as a whole into its share of the
// sheet within kMinimumMargin, centred there.
// REQUIRES: numberUp is 1, 2 or 4; 0 <= slot < numberUp.
PageSlot slotOnSheet(PaperSize sheet, const PageLayout& page, int numberUp, int slot);

// The creation date, ISO 8601 in UTC: SOURCE_DATE_EPOCH when it is a whole
// number of seconds (so the same printout gives the same file), else `now`.
std::string pdfCreationDate(const char* sourceDateEpoch, std::time_t now);

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_PDF_LAYOUT_H_
