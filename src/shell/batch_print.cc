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
    error = failureSentence(failure);
    return 1;
  }
}

}  // namespace tk
