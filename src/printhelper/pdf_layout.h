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

// The media named by the options (-o media=...), if any. Throws Failure
// (kPrinterOpen) naming `path` for an option a PDF file cannot carry out.
std::optional<std::string> mediaOption(const PrintOptions& options, const std::string& path);

// The creation date, ISO 8601 in UTC: SOURCE_DATE_EPOCH when it is a whole
// number of seconds (so the same printout gives the same file), else `now`.
std::string pdfCreationDate(const char* sourceDateEpoch, std::time_t now);

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_PDF_LAYOUT_H_
