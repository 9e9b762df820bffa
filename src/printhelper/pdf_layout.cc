/*
 * Works out the geometry of a PDF printout and reads the settings that shape it. A paper size,
 * parsed from a media name or given, goes to layOutPage(), which tries the text both ways round.
 * The resulting page then decides the sheet in sheetFor() and, with that sheet, the place and
 * scale of each page in slotOnSheet(). Nothing is kept between calls.
 */
#include "printhelper/pdf_layout.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/failure.h"
#include "printer/page_header.h"

namespace tk {
namespace {

PageLayout fitted(double width, double height, const FontMetrics& font, int columns, int rows) {
  PageLayout page;
  page.width = width;
  page.height = height;
  page.landscape = width > height;
  // Metrics are per point of font size, so each quotient is a font size. With 132 columns, an
  // advance of 0.6 and no overhang, upright A4 gives (595.28 - 68.03) / 79.2, about 6.66.
  double byWidth = (width - 2 * kMinimumMargin) / (columns * font.advance + 2 * font.overhang);
  double byHeight = (height - 2 * kMinimumMargin) / (rows * font.boxHeight);
  // Paper smaller than its margins would give a negative size; it becomes 0.
  page.fontSize = std::max(0.0, std::min(byWidth, byHeight));
  page.advance = font.advance * page.fontSize;
  page.pitch = font.boxHeight * page.fontSize;
  page.left = (width - columns * page.advance) / 2;
  // The ascent is added so that the top of row 0's box glyphs, not its baseline, meets the top of
  // the centred block.
  page.baseline = (height - rows * page.pitch) / 2 + font.boxAscent * page.fontSize;
  return page;
}

// "210x297mm" and the like: two sizes and a unit, in points.
std::optional<PaperSize> parseSize(std::string_view text, bool unitRequired) {
  double width = 0;
  double height = 0;
  const char* end = text.data() + text.size();
  auto [afterWidth, widthError] = std::from_chars(text.data(), end, width);
  // Parsing stops at the first character that is no part of the number, which must be the 'x'; the
  // end is tested before that character is read.
  if (widthError != std::errc() || afterWidth == end || *afterWidth != 'x') return std::nullopt;
  auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, height);
  if (heightError != std::errc()) return std::nullopt;
  std::string_view unit(afterHeight, end - afterHeight);
  double scale = 0;
  if (unit == "mm") {
    scale = kPointsPerMm;
  } else if (unit == "cm") {
    scale = 10 * kPointsPerMm;
  } else if (unit == "in") {
    scale = 72;
  } else if (unit.empty() && !unitRequired) {
    scale = 1;
  } else {
    return std::nullopt;
  }
  // Past a few metres no printer has paper; it is a typing mistake.
  if (width <= 0 || height <= 0 || width * scale > 14400 || height * scale > 14400) {
    // The limit is tested in points, so it is the same for every unit: 14400 points are 200
    // inches, about 5 m.
    return std::nullopt;
  }
  return PaperSize{width * scale, height * scale};
}

}  // namespace

PageLayout layOutPage(PaperSize paper, const FontMetrics& font, int columns, int rows) {
  double shortSide = std::min(paper.width, paper.height);
  double longSide = std::max(paper.width, paper.height);
  PageLayout upright = fitted(shortSide, longSide, font, columns, rows);
  PageLayout turned = fitted(longSide, shortSide, font, columns, rows);
  // Upright is how a page is read; turned only for text that would be too
  // small upright.
  if (upright.fontSize >= kReadableFontSize) return upright;
  // If upright gives 6.66 and turned 8.79, the page is turned; the strict comparison keeps a tie
  // upright.
  return turned.fontSize > upright.fontSize ? turned : upright;
}

std::optional<PaperSize> sizedMediaName(std::string_view name) {
  constexpr std::string_view kCustom = "custom.";
  if (name.size() > kCustom.size() &&
      strncasecmp(name.data(), kCustom.data(), kCustom.size()) == 0) {
    return parseSize(name.substr(kCustom.size()), false);
  }
  // PWG names: class_name_WIDTHxHEIGHTunit, the size after the last '_'.
  auto underscore = name.rfind('_');
  // Two separate underscores are required: iso_a4_210x297mm gives about 595.28 by 841.89 points,
  // while a4_210x297mm gives nothing.
  if (underscore == std::string_view::npos || name.find('_') == underscore) return std::nullopt;
  return parseSize(name.substr(underscore + 1), true);
}

PdfSettings pdfSettings(const PrintOptions& options, const std::string& path) {
  PdfSettings settings;
  for (const JobOption& option : options.jobOptions) {
    if (option.name == "media") {
      settings.media = option.value;
    } else if (option.name == "number-up") {
      if (option.value != "1" && option.value != "2" && option.value != "4") {
        fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
             path + ": a PDF file takes -o number-up=1, 2 or 4, not " + option.value);
      }
      // One digit is certain after the test above.
      settings.numberUp = option.value[0] - '0';
    } else if (option.name == "prettyprint") {
      // Any other value turns it off, even after an earlier option turned it on.
      settings.prettyprint = option.value.empty() || option.value == "true";
    } else {
      fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
           path + ": a PDF file takes only -o media=PAPER, number-up and prettyprint, not -o " +
               option.name);
    }
  }
  return settings;
}

PaperSize sheetFor(PaperSize paper, const PageLayout& page, int numberUp) {
  double shortSide = std::min(paper.width, paper.height);
  double longSide = std::max(paper.width, paper.height);
  // Lying paper holds two upright pages side by side.
  if (numberUp == 2) return {longSide, shortSide};
  if (numberUp == 4) return {shortSide, longSide};
  return {page.width, page.height};
}

PageSlot slotOnSheet(PaperSize sheet, const PageLayout& page, int numberUp, int slot) {
  if (numberUp <= 1) return {};
  const int across = 2;
  const int down = numberUp / across;
  double cellWidth = (sheet.width - 2 * kMinimumMargin) / across;
  double cellHeight = (sheet.height - 2 * kMinimumMargin) / down;
  PageSlot placed;
  // The smaller ratio keeps the page's shape and fits both ways. Two upright A4 pages on lying A4
  // have cells of about 386.9 by 527.3 points, with ratios 0.65 and 0.626, so 0.626 is taken.
  placed.scale = std::min(cellWidth / page.width, cellHeight / page.height);
  placed.x =
      kMinimumMargin + (slot % across) * cellWidth + (cellWidth - page.width * placed.scale) / 2;
  // Slot 3 of 4 is column 1, row 1; with two pages the row is always 0.
  placed.y =
      kMinimumMargin + (slot / across) * cellHeight + (cellHeight - page.height * placed.scale) / 2;
  return placed;
}

std::string pdfCreationDate(const char* sourceDateEpoch, std::time_t now) {
  std::time_t when = printoutTime(sourceDateEpoch, now);
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  char text[32];
  // The Z is literal and holds because the parts were broken down in UTC.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace tk
