#ifndef THORNKEEPER_SHELL_BATCH_PRINT_H_
#define THORNKEEPER_SHELL_BATCH_PRINT_H_

#include <optional>
#include <string>

#include "shell/program.h"

namespace tk {

// The sheet file for a --print name (rules, character, sequence,
// universe); nothing for "instructions" or an unknown name.
std::optional<std::string> sheetFileForName(const std::string& name);

// Prints one sheet or the instructions without the title screen. Gives the
// exit status: 0 when done, 1 on a failure, which `error` then describes.
int printInBatch(Program& program, const std::string& what, std::string& error);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_BATCH_PRINT_H_
