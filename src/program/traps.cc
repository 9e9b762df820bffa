#include "program/traps.h"

#include "screen/prompts.h"

namespace tk {
namespace {

Next generalErrorTrap(Program& program, const Failure& failure) {
  // All 25 rows of the screen model take text, row 25 included; the report
  // keeps the colours that were current when the failure arose.
  for (int i = 0; i < 3; ++i) program.platform.beep();
  program.screen().moveTo(25, 1);
  program.screen().write(errorReport(failure));
  program.waitForEnter();
  return Next::kTitleScreen;
}

Next printerTrap(Program& program) {
  program.closeAllFiles();
  // Whatever reached the printer stays; the job is ended either way.
  program.printer.abandon();
  armGeneralTrap(program);
  try {
    ScreenModel& screen = program.screen();
    screen.clear();
    program.platform.beep();
    for (const char* line :
         {"Something is preventing printout.  Either your printer is not",
          "ready, or you have an incomplete or damaged copy of the program.",
          "Please call our technical support line for help.", "", "Press ENTER to continue."}) {
      screen.write(line);
      screen.lineEnd();
    }
    program.platform.readKey();
    return Next::kRestart;
  } catch (const Failure& failure) {
    if (endsProgram(failure)) throw;
    return generalErrorTrap(program, failure);
  }
}

}  // namespace

void armGeneralTrap(Program& program) { program.values.armedTrap = Trap::kGeneral; }
void armPrinterTrap(Program& program) { program.values.armedTrap = Trap::kPrinter; }

std::string errorReport(const Failure& failure) {
  return "Dangerous error " + std::to_string(static_cast<int>(failure.code)) + "  in " +
         std::to_string(static_cast<int>(failure.location)) + " .";
}

Next deliverFailure(Program& program, const Failure& failure) {
  if (program.values.armedTrap == Trap::kPrinter) return printerTrap(program);
  return generalErrorTrap(program, failure);
}

}  // namespace tk
