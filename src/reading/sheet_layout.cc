#include "reading/sheet_layout.h"

#include <algorithm>
#include <optional>

#include "base/cp437.h"

namespace tk {
namespace {

std::string count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Meant for codes that obeyedByPrinterDevice() accepts. The mask only keeps the index inside the
// table: code 33 would get the name of code 1.
std::string printerControlWarning(std::uint8_t code) {
  static constexpr const char* kNames[32] = {"",    "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                             "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                             "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                             "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::string glyph;
  appendUtf8(glyph, cp437Glyph(code));
  return glyph + " (code " + std::to_string(code) + ") is the control " + kNames[code & 31] +
         " to a printer device that takes code page 437, which obeys it; other printouts show "
         "the glyph";
}

void SheetLayout::take(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      lineEnd();
    } else if (c == '\f') {
      pageBreak();
    } else if ((c & 0xC0) != 0x80) {
      character();  // a continuation byte belongs to the character before it
      // Comes after character(), so that column_ already counts this glyph and the warning names
      // its place.
      if (c > 0x7F) checkPrinterControl(text, i);
    }
  }
}

void SheetLayout::checkPrinterControl(std::string_view text, std::size_t i) {
  // The glyphs of codes 1 to 31 are two bytes (U+00A7, U+00B6) or three.
  const auto c = static_cast<unsigned char>(text[i]);
  // E2 leads U+2000 to U+2FFF, where the three-byte glyphs of these codes lie.
  if (c != 0xC2 && c != 0xE2) return;
  Utf8Step step = readUtf8(text.substr(i));
  if (step.kind != Utf8Kind::kCharacter) return;
  std::optional<std::uint8_t> code = cp437FromUnicode(step.value);
  if (code && obeyedByPrinterDevice(*code)) {
    // Counted even when the list is full, so warningCount() can exceed the number of warnings
    // kept.
    ++warningCount_;
    if (warnings_.size() < kMaxKept) {
      warnings_.push_back({line_, column_, printerControlWarning(*code)});
    }
  }
}

void SheetLayout::character() {
  lineStarted_ = true;
  ++column_;
  lineWidth_ = std::max(lineWidth_, ++screenColumn_);
  // The printer stream ends a full line itself before the next character.
  if (printColumn_ >= kPrinterWidth) {
    ++lineFolds_;
    printColumn_ = 0;
    paper('\r');
    paper('\n');
  }
  ++printColumn_;
  paper('x');
}

void SheetLayout::lineEnd() {
  endLine();
  paper('\r');
  paper('\n');
  ++lines_;
  ++line_;
  column_ = 0;
  lineStarted_ = false;
  if (++screenLineEnds_ == kScreenLines) {
    ++screenPages_;
    screenLineEnds_ = 0;
  }
  screenColumn_ = 0;
  if (++pageLineEnds_ == kPrintedLines) formFeed(PageEdge::kFull);
  paper(' ');
  printColumn_ = kMargin;
}

void SheetLayout::pageBreak() {
  lineStarted_ = true;
  ++column_;
  ++pageBreaks_;
  // The screen view clears the screen and goes on at its first column; the
  // printout goes on at the start of the new page, without the margin.
  ++screenPages_;
  screenLineEnds_ = 0;
  screenColumn_ = 0;
  formFeed(PageEdge::kBreak);
  printColumn_ = 0;
}

void SheetLayout::finish() {
  if (lineStarted_) {
    endLine();
    ++lines_;
  }
  formFeed(PageEdge::kSheetEnd);
  endPage(PageEdge::kSheetEnd);
  // A page's warning names its first line, which came before the lines
  // warned of while the page was read.
  std::stable_sort(warnings_.begin(), warnings_.end(),
                   [](const LayoutWarning& a, const LayoutWarning& b) { return a.line < b.line; });
}

void SheetLayout::endLine() {
  if (lineFolds_ > 0) ++foldedLines_;
  if (lineWidth_ > static_cast<std::uint64_t>(kScreenColumns)) {
    ++wideLines_;
    // Rounds up: 81 columns give (81 + 79) / 80 = 2 rows.
    std::uint64_t rows = (lineWidth_ + kScreenColumns - 1) / kScreenColumns;
    std::string message = "line " + std::to_string(line_) + " is " + std::to_string(lineWidth_) +
                          " columns wide: it takes " + std::to_string(rows) + " rows on the screen";
    if (lineFolds_ > 0) message += " and " + std::to_string(lineFolds_ + 1) + " lines on paper";
    warn(line_, message + "; a screen row holds 80");
  }
  lineWidth_ = 0;
  lineFolds_ = 0;
}

// As PageSplitter pages the printout for --pages and the PDF pager lays it
// out: a form feed and its line end stay on their page; a page that holds
// 55 line ends ends before anything but a form feed.
void SheetLayout::paper(char byte) {
  if (paperEdge_ == PaperEdge::kEjecting && (byte == '\r' || byte == '\n')) {
    if (byte == '\n') paperEdge_ = PaperEdge::kEnded;
    return;
  }
  if (paperEdge_ != PaperEdge::kNone || (paperLines_ == kPrintedLines && byte != '\f')) {
    nextPaperPage();
  }
  if (byte == '\n') {
    ++paperLines_;
    pagePartLine_ = false;
    pageLastLine_ = line_;
  } else if (byte == '\f') {
    paperEdge_ = PaperEdge::kEjecting;
  } else if (byte != ' ' && byte != '\r') {
    pagePartLine_ = true;
    pageLastLine_ = line_;
  }
}

void SheetLayout::formFeed(PageEdge reason) {
  const int lineEnds = pageLineEnds_;
  pageLineEnds_ = 0;
  // The form feed may begin a page of its own, which ends the page before
  // by the form feed before.
  paper('\f');
  feedReason_ = reason;
  feedLine_ = line_;
  feedLineEnds_ = lineEnds;
  paper('\r');
  paper('\n');
}

void SheetLayout::nextPaperPage() {
  const PageEdge edge = paperEdge_ == PaperEdge::kNone ? PageEdge::kOverflow : feedReason_;
  endPage(edge);
  ++printedPages_;
  pageBegan_ = edge;
  pageBeganAt_ = edge == PageEdge::kOverflow ? line_ : feedLine_;
  pageFirstLine_ = line_;
  pageLastLine_ = line_;
  paperLines_ = 0;
  pagePartLine_ = false;
  paperEdge_ = PaperEdge::kNone;
}

void SheetLayout::endPage(PageEdge edge) {
  const std::uint64_t onPage = paperLines_ + (pagePartLine_ ? 1 : 0);
  if (linesOnPages_.size() < kMaxKept) linesOnPages_.push_back(onPage);
  // A printout of one page spends one sheet of paper however short it is.
  if (onPage <= kFewLines && !(printedPages_ == 1 && edge == PageEdge::kSheetEnd)) {
    warn(onPage > 0 ? pageFirstLine_ : line_, pageWarning(edge));
  }
}

std::string SheetLayout::pageWarning(PageEdge end) const {
  const std::uint64_t onPage = paperLines_ + (pagePartLine_ ? 1 : 0);
  const std::uint64_t page = printedPages_;
  std::string text = "printed page " + std::to_string(page);
  if (onPage == 0) {
    text += " is blank";
  } else {
    text += " holds only " + count(onPage, "line", "lines");
    text += pageFirstLine_ == pageLastLine_ ? " (line " + std::to_string(pageFirstLine_) + ")"
                                            : " (" + std::to_string(pageFirstLine_) + " to " +
                                                  std::to_string(pageLastLine_) + ")";
  }
  if (pageBegan_ == PageEdge::kFull) {
    text += ", run over from the full page " + std::to_string(page - 1);
  } else if (pageBegan_ == PageEdge::kOverflow) {
    text += ", run over from page " + std::to_string(page - 1) + ", which folded lines filled";
  } else if (pageBegan_ == PageEdge::kBreak) {
    text += ", after the page break in line " + std::to_string(pageBeganAt_);
  }
  if (end == PageEdge::kSheetEnd) {
    text += ", at the end of the sheet";
  } else if (end == PageEdge::kFull) {
    text += ", where the printout ends a page after 55 lines of the sheet";
  } else {
    text += ", before the page break in line " + std::to_string(feedLine_);
  }
  // Every line end on the page, and the one that filled the page before.
  const std::string shorten = count(feedLineEnds_ + 1, "line", "lines");
  if (pageBegan_ == PageEdge::kOverflow) {
    text += "; shorten the lines before it that are longer than " +
            std::to_string(kPrinterWidth - kMargin) + " characters, which fold on paper";
  } else if (pageBegan_ == PageEdge::kFull && end == PageEdge::kSheetEnd) {
    text += "; shorten the sheet by " + shorten + " to end it on page " + std::to_string(page - 1);
  } else if (pageBegan_ == PageEdge::kFull) {
    text +=
        "; shorten the text before that page break by " + shorten + ", or break the page earlier";
  } else if (pageBegan_ == PageEdge::kBreak && end == PageEdge::kSheetEnd && onPage == 0) {
    text += "; remove that page break";
  } else {
    text += "; move a page break, or give the page more to hold";
  }
  return text;
}

// For warnings about a whole line, hence column 0. The limit applies in the order found, before
// finish() sorts.
void SheetLayout::warn(std::uint64_t line, std::string message) {
  ++warningCount_;
  if (warnings_.size() < kMaxKept) warnings_.push_back({line, 0, std::move(message)});
}

}  // namespace tk
