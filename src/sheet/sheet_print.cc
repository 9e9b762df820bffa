// Printing a sheet: a three-blank margin before every line, 55 lines to a
// page, a form feed after every page and at every stored page break.
#include <algorithm>
#include <string>

#include "instructions/traps.h"
#include "screen/prompts.h"
#include "sheet/descramble.h"
#include "sheet/sheet_output.h"
#include "sheet/sheets.h"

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

// Prints plain characters straight from the sheet's window into the
// printer's buffer, at most `limit` of them; stops before anything else (a
// line end, a page break, a character that needs converting, a fold, the
// end of the window or of the buffer). Gives how many it printed.
constexpr std::size_t kMaxRun = 256;

std::size_t printPlainRun(ReadingState& sheet, PrinterStream& printer, std::size_t limit) {
  std::uint64_t next = sheet.position + 1;
  if (next > sheet.length || next < sheet.windowStart ||
      next - sheet.windowStart >= sheet.window.size()) {
    return 0;
  }
  std::size_t offset = static_cast<std::size_t>(next - sheet.windowStart);
  std::size_t room = 0;
  char* out = printer.runSpace(room);
  if (out == nullptr) return 0;
  std::uint64_t left = sheet.length - sheet.position;
  std::size_t count = std::min({limit, room, kMaxRun, sheet.window.size() - offset,
                                static_cast<std::size_t>(std::min<std::uint64_t>(left, kMaxRun))});
  const auto* data = reinterpret_cast<const std::uint8_t*>(sheet.window.data()) + offset;
  // Phase 0 or 3 before the run: its first byte is in phase 1.
  const std::size_t place = static_cast<std::size_t>(sheet.phase % 3);
  auto reject = [](ByteVector codes) { return (codes >= 128) | (codes == kPageBreakCode); };
  std::size_t i = 0;
  bool stopped = false;
  while (!stopped && i + kDescrambleWidth <= count) {
    std::size_t plain = descramblePlain(data + i, (place + i) % 3, out + i, reject);
    i += plain;
    stopped = plain < kDescrambleWidth;
  }
  for (; !stopped && i < count; ++i) {
    int code = static_cast<int>(data[i]) - kScrambleOffsets[(place + i) % 3];
    if (code < 0 || code >= 128 || code == kPageBreakCode) break;
    out[i] = static_cast<char>(code);
  }
  if (i > 0) sheet.phase = static_cast<int>((place + i - 1) % 3) + 1;
  sheet.position += i;
  printer.commitRun(i);
  return i;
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
    if (isStopKey(program.platform.pollKey())) {
      program.closeAllFiles();
      ejectPage(printer);
      printer.end();
      armGeneralTrap(program);
      return Next::kTitleScreen;
    }
    // While polls are sure to find nothing, plain text goes over in runs:
    // the first item of a run follows the poll just made, each further one
    // takes one of the quiet polls.
    if (std::uint32_t quiet = program.platform.quietPolls(); quiet > 0) {
      std::size_t run = printPlainRun(*program.sheet, printer, std::size_t{quiet} + 1);
      if (run > 0) {
        program.platform.skipQuietPolls(static_cast<std::uint32_t>(run - 1));
        continue;
      }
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
