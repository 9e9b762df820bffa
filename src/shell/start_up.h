#ifndef THORNKEEPER_SHELL_START_UP_H_
#define THORNKEEPER_SHELL_START_UP_H_

#include <optional>

#include "base/failure.h"
#include "program/program.h"

namespace tk {

// Sets the colours and the printer line width and arms the general error
// trap; the title screen follows.
Next startProgram(Program& program);

// Closes every file, disarms the trap and sets every value back to its
// start value; start-up follows.
void restartProgram(Program& program);

struct ProgramEnd {
  int status = 0;
  // A failure that the program could not report on the screen, or the
  // terminal going away.
  std::optional<Failure> failure;
};

// The one loop at the top: start-up, the title screen, the activities, the
// traps and restarts, until Q or a failure that cannot be reported.
ProgramEnd runProgram(Program& program);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_START_UP_H_
