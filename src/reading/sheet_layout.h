// How a sheet falls into pages, on the screen and on paper, as the screen
// view and the printout page it: what the author of a sheet needs to know
// before printing it. Used by the sheet tool.
#ifndef THORNKEEPER_READING_SHEET_LAYOUT_H_
#define THORNKEEPER_READING_SHEET_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/page_geometry.h"

namespace tk {

struct LayoutWarning {
  std::uint64_t line = 0;    // from 1
  std::uint64_t column = 0;  // from 1, as the sheet stores it; 0 for the whole line
  std::string message;
};

// Whether a code page 437 printer device obeys the sheet code as a control:
// codes 1 to 31 but 12, which a sheet holds only as a page break. Every
// other destination prints their glyphs.
constexpr bool obeyedByPrinterDevice(int code) { return code >= 1 && code < 32 && code != 12; }
// The warning for such a code.
std::string printerControlWarning(std::uint8_t code);

class SheetLayout {
 public:
  // As the screen view and the printout have them.
  static constexpr int kScreenLines = kScreenPageLines;
  static constexpr int kScreenColumns = 80;
  static constexpr int kPrintedLines = kPrintedPageLines;
  static constexpr int kPrinterWidth = kPrinterLineWidth;
  static constexpr int kMargin = kPrintMarginWidth;
  // A printed page with no more lines than this, in a printout of more than
  // one page, is a sheet of paper spent on almost nothing.
  static constexpr std::uint64_t kFewLines = 5;
  static constexpr std::size_t kMaxKept = 100;

  // Takes the next piece of the sheet's text as the sheet tool decodes it:
  // UTF-8, a LF for each line end, a form feed for each page break.
  void take(std::string_view text);
  // The end of the sheet.
  void finish();

  std::uint64_t lines() const { return lines_; }
  std::uint64_t pageBreaks() const { return pageBreaks_; }
  std::uint64_t screenPages() const { return screenPages_; }
  // Lines wider than the screen, which take more than one row there.
  std::uint64_t wideLines() const { return wideLines_; }
  // Sheets of paper, as a line printer and the PDF pager fill them: the
  // printout's form feed ends a page after 55 sheet lines or at a stored
  // page break, and a page that folded lines fill with 55 lines ends
  // before the form feed comes.
  std::uint64_t printedPages() const { return printedPages_; }
  // Lines longer than the printer's width, margin included.
  std::uint64_t foldedLines() const { return foldedLines_; }
  // The lines on each of the first kMaxKept printed pages, the lines that
  // folding adds included.
  const std::vector<std::uint64_t>& linesOnPages() const { return linesOnPages_; }
  // The first kMaxKept warnings found, in the order of their lines.
  const std::vector<LayoutWarning>& warnings() const { return warnings_; }
  std::uint64_t warningCount() const { return warningCount_; }

 private:
  // Where a printed page begins or ends: the printout's own form feed
  // after 55 sheet lines (kFull), a stored page break, the end of the
  // sheet, or 55 lines of paper filled before the form feed (kOverflow).
  enum class PageEdge { kStart, kFull, kBreak, kSheetEnd, kOverflow };
  // Where the printout's bytes stand after a form feed: before its line
  // end, and after it.
  enum class PaperEdge { kNone, kEjecting, kEnded };

  void character();
  // The character at text[i], where it begins with a byte above 0x7F.
  void checkPrinterControl(std::string_view text, std::size_t i);
  void lineEnd();
  void pageBreak();
  // The end of a stored line: its warning, if it is wide.
  void endLine();
  // The next byte of the printout as the printer takes it: a content
  // character, a blank of the margin, CR, LF or a form feed.
  void paper(char byte);
  // A form feed and its line end, for `reason`.
  void formFeed(PageEdge reason);
  void nextPaperPage();
  void endPage(PageEdge edge);
  void warn(std::uint64_t line, std::string message);
  std::string pageWarning(PageEdge end) const;

  std::uint64_t line_ = 1;    // the stored line being read
  std::uint64_t column_ = 0;  // characters and page breaks of it so far
  bool lineStarted_ = false;  // it holds a character or a page break
  std::uint64_t lines_ = 0;
  std::uint64_t pageBreaks_ = 0;

  std::uint64_t screenPages_ = 1;
  int screenLineEnds_ = 0;          // since the screen was last cleared
  std::uint64_t screenColumn_ = 0;  // characters on the row so far
  std::uint64_t lineWidth_ = 0;     // the widest run of the line on the screen
  std::uint64_t wideLines_ = 0;

  std::uint64_t printedPages_ = 1;
  int pageLineEnds_ = 0;                 // the printout's line counter: sheet line ends
  std::uint64_t printColumn_ = kMargin;  // characters on the printer line, margin included
  std::uint64_t lineFolds_ = 0;
  std::uint64_t foldedLines_ = 0;
  int paperLines_ = 0;  // line ends on the page of paper, folds included
  PaperEdge paperEdge_ = PaperEdge::kNone;
  bool pagePartLine_ = false;  // characters on the page after its last line end
  std::uint64_t pageFirstLine_ = 1;
  std::uint64_t pageLastLine_ = 1;
  PageEdge pageBegan_ = PageEdge::kStart;
  std::uint64_t pageBeganAt_ = 0;  // the line of the page break it began after
  // The last form feed: why, in which line, after how many sheet line ends.
  PageEdge feedReason_ = PageEdge::kStart;
  std::uint64_t feedLine_ = 0;
  int feedLineEnds_ = 0;
  std::vector<std::uint64_t> linesOnPages_;

  std::vector<LayoutWarning> warnings_;
  std::uint64_t warningCount_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_READING_SHEET_LAYOUT_H_
