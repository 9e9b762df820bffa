// Printing a sheet: a three-blank margin before every line, 55 lines to a
// page, a form feed after every page and at every stored page break.
#include <algorithm>
#include <span>
#include <string>

#include "base/page_geometry.h"
#include "program/own_files.h"
#include "program/page_headers.h"
#include "program/sheets.h"
#include "program/traps.h"
#include "screen/prompts.h"
#include "sheet/sheet_output.h"

namespace tk {
namespace {

// The least room a text run is given in the printer's buffer.
constexpr std::size_t kShortestRun = 256;

std::string printoutTitle(const std::string& sheetFileName) {
  const Sheet* sheet = sheetInFile(sheetFileName);
  return sheet ? std::string(sheet->title) : "Thornkeeper " + sheetFileName;
}

// The widest line the printout holds, margin included, for a destination
// that lays out pages: a sheet is written for the screen's 80 columns, and
// a longer line is folded at the printer's line width.
int widestPrintedLine(Program& program) {
  const int margin = kPrintMarginWidth;
  const int width =
      program.printer.lineWidth() > 0 ? program.printer.lineWidth() : kScreenCols + margin;
  std::uint64_t widest =
      widestSheetLine(*program.sheet, static_cast<std::uint64_t>(width - margin));
  return static_cast<int>(std::max<std::uint64_t>(widest, kScreenCols)) + margin;
}

// The pages the printout of the sheet has, as printSheet pages it. Only a
// printout with page headers needs it, before its first page.
std::uint64_t printedSheetPages(Program& program) {
  if (!program.paging.headers) return 0;
  return printedSheetPages(*program.sheet, kPrintedPageLines);
}

void showPageNumber(Program& program) {
  centreLine(program.screen(), 22, "PAGE  " + std::to_string(program.values.pageNumber));
}

void ejectPage(PrinterStream& printer) {
  printer.formFeed();
  printer.lineEnd();
}

void newPage(Program& program, const std::string& title, std::uint64_t pages) {
  ++program.values.pageNumber;
  ejectPage(program.printer);
  printPageHeader(program, title, program.values.pageNumber, pages, kPrintMargin);
  showPageNumber(program);
  program.values.lineCounter = 0;
}

// The sheet's text as the printer takes it: a line end goes out with the
// margin of the next line.
SheetTextStyle printedText(const PrinterStream& printer) {
  return SheetTextStyle(printer.glyphs(), std::string("\r\n").append(kPrintMargin),
                        kPrintMarginWidth, true);
}

// Sends what comes next, at most `limit` bytes of the sheet, straight from
// the sheet into the printer's buffer; gives how many bytes it took. Stops
// before a page break, a fold and the line end that fills a page, which go
// item by item.
std::size_t printTextRun(Program& program, const SheetTextStyle& style, std::size_t limit) {
  PrinterStream& printer = program.printer;
  // A run takes what fits the room left in the printer's buffer, so that
  // the printer gets it in whole buffers; a new buffer is begun only when
  // a short run no longer fits.
  std::span<char> room = printer.reserve(SheetTextStyle::maxText(kShortestRun));
  if (room.size() < SheetTextStyle::maxText(kShortestRun)) return 0;
  limit = std::min(limit, (room.size() - SheetTextStyle::kWriteSlack) / 4);
  TextCursor cursor{0, false, printer.column(), program.values.lineCounter};
  TextRun run = nextTextRun(*program.sheet, style, cursor, {printer.lineWidth(), kPrintedPageLines},
                            limit, room.data());
  printer.commit(run.end, cursor.column);
  program.values.lineCounter = cursor.lines;
  return run.taken;
}

void stopPrintout(Program& program) {
  program.closeAllFiles();
  program.printer.stop(StopAfter::kCharacter);
  ejectPage(program.printer);
  program.printer.end();
  armGeneralTrap(program);
}

}  // namespace

void refusePrintingIntoSheet(Program& program, const std::string& sheetFile) {
  refuseAppendingTo(program, sheetFile, "the sheet being printed");
}

Next printSheet(Program& program) {
  PrinterStream& printer = program.printer;
  centreLine(program.screen(), 24, kStopHint);
  armPrinterTrap(program);
  refusePrintingIntoSheet(program, program.values.sheetFileName);
  const std::string title = printoutTitle(program.values.sheetFileName);
  printer.begin(title);
  if (printer.wantsWidestLine()) printer.setWidestLine(widestPrintedLine(program));
  const std::uint64_t pages = printedSheetPages(program);
  program.values.pageNumber = 1;
  showPageNumber(program);
  // The stop hint shows before the printer can hold the program.
  program.platform.showNow();
  program.values.lineCounter = 0;
  printPageHeader(program, title, 1, pages, kPrintMargin);
  printer.text(kPrintMargin);
  const SheetTextStyle style = printedText(printer);
  while (true) {
    KeyPoll poll = program.platform.pollKey();
    if (isStopKey(poll.key)) {
      stopPrintout(program);
      return Next::kTitleScreen;
    }
    // Where the poll vouches that no key can come for a while, the text
    // goes out as one run, each byte standing for one of the polls it makes
    // needless (a line end is two bytes); the item after a short run is
    // still one the poll vouches for.
    if (poll.quietItems > 0) {
      std::size_t vouched = std::size_t{poll.quietItems} + 1;
      if (printTextRun(program, style, vouched) == vouched) continue;
    }
    SheetItem item = nextSheetItem(*program.sheet);
    switch (item.kind) {
      case SheetItemKind::kEndOfSheet:
        ejectPage(printer);
        printer.end();
        return Next::kRestart;
      case SheetItemKind::kLineEnd:
        printer.lineEnd();
        if (++program.values.lineCounter == kPrintedPageLines) newPage(program, title, pages);
        printer.text(kPrintMargin);
        break;
      case SheetItemKind::kPageBreak:
        newPage(program, title, pages);
        break;
      case SheetItemKind::kCharacter:
        printer.put(item.code);
        break;
    }
  }
}

}  // namespace tk
