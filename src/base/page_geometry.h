// The fixed shape of the program's pages, on the screen and on paper, and
// the hint shown while a printout runs: the one place they are set.
#ifndef THORNKEEPER_BASE_PAGE_GEOMETRY_H_
#define THORNKEEPER_BASE_PAGE_GEOMETRY_H_

#include <cstdint>
#include <string_view>

namespace tk {

// Sheet lines on one page of the screen view; the page prompt follows them.
inline constexpr int kScreenPageLines = 22;
// Lines on one printed page; a form feed ends the page after them.
inline constexpr int kPrintedPageLines = 55;
// The printer's line width: a longer line goes on at the start of the next.
inline constexpr int kPrinterLineWidth = 132;
// What stands in front of every printed sheet line.
inline constexpr std::string_view kPrintMargin = "   ";
inline constexpr int kPrintMarginWidth = static_cast<int>(kPrintMargin.size());
// How far B on the page prompt moves back in the sheet file, in bytes; the
// view goes on from the first line start after that position.
inline constexpr std::uint64_t kStepBackBytes = 2000;

// The stop hint: centred below the page number while a sheet prints, and
// written as a sentence, full stop included, while the instructions print.
inline constexpr std::string_view kStopHint = "Press S to stop printout";
inline constexpr std::string_view kStopHintSentence = "Press S to stop printout.";

}  // namespace tk

#endif  // THORNKEEPER_BASE_PAGE_GEOMETRY_H_
