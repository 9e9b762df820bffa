#include "shell/batch_print.h"

#include "base/signals.h"
#include "instructions/print_instructions.h"
#include "program/sheets.h"
#include "program/traps.h"
#include "sheet/sheet_output.h"
#include "shell/start_up.h"

namespace tk {

int printInBatch(Program& program, const std::string& what, std::string& error) {
  startProgram(program);
  try {
    if (const Sheet* sheet = sheetNamed(what)) {
      program.values.sheetFileName = sheet->file;
      program.sheet = openSheet(program.platform.files(), program.values.sheetFileName);
      printSheet(program);
    } else {
      printInstructionFiles(program);
    }
    program.closeAllFiles();
    return 0;
  } catch (const Failure& failure) {
    program.closeAllFiles();
    program.printer.abandon();
    if (failure.code == ErrorCode::kEndedBySignal) return 128 + endingSignal();
    // The detail's first line is the cause; what follows, the printer
    // command's own messages, goes on lines of its own.
    error = errorReport(failure);
    std::string detail = failure.detail;
    std::string said;
    if (std::size_t newline = detail.find('\n'); newline != std::string::npos) {
      said = detail.substr(newline);
      detail.resize(newline);
    }
    if (!detail.empty()) error += " (" + detail + ")";
    error += said;
    return 1;
  }
}

}  // namespace tk
