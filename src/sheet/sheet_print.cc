// Printing a sheet: a three-blank margin before every line, 55 lines to a
// page, a form feed after every page and at every stored page break.
#include <string>

#include "instructions/traps.h"
#include "screen/prompts.h"
#include "sheet/sheet_output.h"

namespace tk {
namespace {

constexpr int kLinesPerPrintedPage = 55;
constexpr const char* kMargin = "   ";

std::string printoutTitle(const std::string& sheetFileName) {
  if (sheetFileName == "TKSUPT1") return "Thornkeeper rules";
  if (sheetFileName == "TKSUPT2") return "Thornkeeper character sheet";
  if (sheetFileName == "TKSUPT3") return "Thornkeeper sequence sheet";
  if (sheetFileName == "TKSUPT4") return "Thornkeeper universe sheet";
  return "Thornkeeper " + sheetFileName;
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

}  // namespace

Next printSheet(Program& program) {
  PrinterStream& printer = program.printer;
  centreLine(program.screen(), 24, "Press S to stop printout");
  armPrinterTrap(program);
  printer.begin(printoutTitle(program.values.sheetFileName));
  program.values.pageNumber = 1;
  showPageNumber(program);
  program.values.lineCounter = 0;
  printer.text(kMargin);
  while (true) {
    if (isStopKey(program.platform.pollKey())) {
      program.closeAllFiles();
      ejectPage(printer);
      printer.end();
      armGeneralTrap(program);
      return Next::kTitleScreen;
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
