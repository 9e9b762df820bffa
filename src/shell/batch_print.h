#ifndef THORNKEEPER_SHELL_BATCH_PRINT_H_
#define THORNKEEPER_SHELL_BATCH_PRINT_H_

#include <string>

#include "program/program.h"

namespace tk {

// Prints one sheet (by its name in kSheets) or the instructions without the
// title screen. Gives the exit status: 0 when done, 1 on a failure, which
// `error` then describes, 128 plus the signal's number when one ended it.
int printInBatch(Program& program, const std::string& what, std::string& error);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_BATCH_PRINT_H_
