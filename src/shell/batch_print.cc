#include "shell/batch_print.h"

#include "instructions/print_instructions.h"
#include "instructions/traps.h"
#include "sheet/sheet_output.h"
#include "shell/start_up.h"

namespace tk {

std::optional<std::string> sheetFileForName(const std::string& name) {
  if (name == "rules") return "TKSUPT1";
  if (name == "character") return "TKSUPT2";
  if (name == "sequence") return "TKSUPT3";
  if (name == "universe") return "TKSUPT4";
  return std::nullopt;
}

int printInBatch(Program& program, const std::string& what, std::string& error) {
  startProgram(program);
  try {
    if (auto sheet = sheetFileForName(what)) {
      program.values.sheetFileName = *sheet;
      program.sheet = openSheet(program.platform.files(), *sheet);
      printSheet(program);
    } else {
      printInstructionFiles(program);
    }
    program.closeAllFiles();
    return 0;
  } catch (const Failure& failure) {
    program.closeAllFiles();
    program.printer.abandon();
    error = errorReport(failure);
    if (!failure.detail.empty()) error += " (" + failure.detail + ")";
    return 1;
  }
}

}  // namespace tk
