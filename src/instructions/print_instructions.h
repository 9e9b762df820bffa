#ifndef THORNKEEPER_INSTRUCTIONS_PRINT_INSTRUCTIONS_H_
#define THORNKEEPER_INSTRUCTIONS_PRINT_INSTRUCTIONS_H_

#include <string_view>

#include "program/program.h"

namespace tk {

// The title of the instructions' printout.
inline constexpr std::string_view kInstructionsTitle = "Thornkeeper instructions";

// The instructions screen, then INSTRUCT.DOC and CATALOG to the printer,
// line by line. Always ends in a restart.
Next printInstructions(Program& program);

// Throws Failure, before anything is sent, when the printer appends to
// either instruction file.
void refusePrintingIntoInstructions(Program& program);

// Prints both instruction files, the printer trap armed; gives kRestart at
// their end or at the stop key.
Next printInstructionFiles(Program& program);

}  // namespace tk

#endif  // THORNKEEPER_INSTRUCTIONS_PRINT_INSTRUCTIONS_H_
