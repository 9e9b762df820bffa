/*
 * Runs the whole program from one loop that keeps the next step as a value, so activities return
 * to it instead of calling each other. A restart first clears the values, then start-up sets
 * colours, line width and trap again. A thrown Failure either ends the run or yields, through
 * deliverFailure, the step to go on with.
 */
#include "shell/start_up.h"

#include "base/page_geometry.h"
#include "program/traps.h"
#include "shell/title_screen.h"

namespace tk {

Next startProgram(Program& program) {
  ProgramValues& values = program.values;
  values.normalFg = 7;
  values.normalBg = 0;
  values.highlightFg = 0;
  values.highlightBg = 7;
  program.printer.setLineWidth(kPrinterLineWidth);
  armGeneralTrap(program);
  return Next::kTitleScreen;
}

void restartProgram(Program& program) {
  program.closeAllFiles();
  program.printer.abandon();
  program.values = ProgramValues{};
  program.printer.setLineWidth(0);
}

ProgramEnd runProgram(Program& program) {
  Next next = startProgram(program);
  while (true) {
    try {
      switch (next) {
        case Next::kTitleScreen:
          next = showTitleScreen(program);
          break;
        case Next::kRestart:
          restartProgram(program);
          next = startProgram(program);
          break;
        case Next::kQuit:
          program.closeAllFiles();
          return {};
      }
    } catch (const Failure& failure) {
      // Ends with status 1 and skips deliverFailure. A second failure during delivery gives 1 by
      // the same test, otherwise 3.
      if (endsProgram(failure)) return {1, failure};
      try {
        next = deliverFailure(program, failure);
      } catch (const Failure& during) {
        // A failure while the general error trap reports another: the screen
        // cannot be trusted to show it, so the program ends.
        return {endsProgram(during) ? 1 : 3, during};
      }
    }
  }
}

}  // namespace tk
