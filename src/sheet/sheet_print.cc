// Printing a sheet: a three-blank margin before every line, 55 lines to a
// page, a form feed after every page and at every stored page break.
#include <algorithm>
#include <string>

#include "program/sheets.h"
#include "program/traps.h"
#include "screen/prompts.h"
#include "sheet/sheet_output.h"

namespace tk {
namespace {

constexpr int kLinesPerPrintedPage = 55;
constexpr const char* kMargin = "   ";

std::string printoutTitle(const std::string& sheetFileName) {
  const Sheet* sheet = sheetInFile(sheetFileName);
  return sheet ? std::string(sheet->title) : "Thornkeeper " + sheetFileName;
}

// The widest line the printout holds, margin included, for a destination
// that lays out pages: a sheet is written for the screen's 80 columns, and
// a longer line is folded at the printer's line width.
int widestPrintedLine(Program& program) {
  const int margin = static_cast<int>(std::char_traits<char>::length(kMargin));
  const int width =
      program.printer.lineWidth() > 0 ? program.printer.lineWidth() : kScreenCols + margin;
  std::uint64_t widest =
      widestSheetLine(*program.sheet, static_cast<std::uint64_t>(width - margin));
  return static_cast<int>(std::max<std::uint64_t>(widest, kScreenCols)) + margin;
}

void showPageNumber(Program& program) {
  centreLine(program.screen(), 22, "PAGE  " + std::to_string(program.values.pageNumber));
}

void ejectPage(PrinterStream& printer) {
  printer.formFeed();
  printer.lineEnd();
}

void newPage(Program& program) {
  ++program.values.pageNumber;
  ejectPage(program.printer);
  showPageNumber(program);
  program.values.lineCounter = 0;
}

// Sends the characters that come next as one run, at most `limit` of them;
// gives how many, 0 when the next item is not a character.
std::size_t printCharacterRun(Program& program, std::size_t limit) {
  std::uint8_t codes[256];
  std::size_t count = nextCharacterRun(*program.sheet, codes, std::min(limit, sizeof codes));
  program.printer.text(codes, count);
  return count;
}

void stopPrintout(Program& program) {
  program.closeAllFiles();
  program.printer.stop(StopAfter::kCharacter);
  ejectPage(program.printer);
  program.printer.end();
  armGeneralTrap(program);
}

}  // namespace

Next printSheet(Program& program) {
  PrinterStream& printer = program.printer;
  centreLine(program.screen(), 24, "Press S to stop printout");
  armPrinterTrap(program);
  printer.begin(printoutTitle(program.values.sheetFileName));
  if (printer.wantsWidestLine()) printer.setWidestLine(widestPrintedLine(program));
  program.values.pageNumber = 1;
  showPageNumber(program);
  program.values.lineCounter = 0;
  printer.text(kMargin);
  while (true) {
    KeyPoll poll = program.platform.pollKey();
    if (isStopKey(poll.key)) {
      stopPrintout(program);
      return Next::kTitleScreen;
    }
    // Where the poll vouches that no key can come for a while, the
    // characters up to the next line end go out as one run, each standing
    // for one of the polls it makes needless; the item after a short run is
    // still one the poll vouches for.
    if (poll.quietItems > 0) {
      std::size_t vouched = std::size_t{poll.quietItems} + 1;
      if (printCharacterRun(program, vouched) == vouched) continue;
    }
    SheetItem item = nextSheetItem(*program.sheet);
    switch (item.kind) {
      case SheetItemKind::kEndOfSheet:
        ejectPage(printer);
        printer.end();
        return Next::kRestart;
      case SheetItemKind::kLineEnd:
        printer.lineEnd();
        if (++program.values.lineCounter == kLinesPerPrintedPage) newPage(program);
        printer.text(kMargin);
        break;
      case SheetItemKind::kPageBreak:
        newPage(program);
        break;
      case SheetItemKind::kCharacter:
        printer.put(item.code);
        break;
    }
  }
}

}  // namespace tk
