#include "program/traps.h"

#include <string>
#include <string_view>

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

Next printerTrap(Program& program, const Failure& failure) {
  program.lastPrinterFailure = failure;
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
  } catch (const Failure& later) {
    if (endsProgram(later)) throw;
    return generalErrorTrap(program, later);
  }
}

// One line of a cause as a clause: runs of blanks as one blank, no blank
// at either end and no full stop of its own at the end.
std::string asClause(std::string_view text) {
  std::string clause;
  for (char c : text) {
    if (c == ' ' && (clause.empty() || clause.back() == ' ')) continue;
    clause += c;
  }
  while (!clause.empty() && clause.back() == ' ') clause.pop_back();
  if (!clause.empty() && clause.back() == '.') clause.pop_back();
  while (!clause.empty() && clause.back() == ' ') clause.pop_back();
  return clause;
}

}  // namespace

void armGeneralTrap(Program& program) { program.values.armedTrap = Trap::kGeneral; }

// Every printout arms the printer trap as it starts: from here on, the
// last printout is this one.
void armPrinterTrap(Program& program) {
  program.values.armedTrap = Trap::kPrinter;
  program.lastPrinterFailure.reset();
}

std::string errorReport(const Failure& failure) {
  return "Dangerous error " + std::to_string(static_cast<int>(failure.code)) + "  in " +
         std::to_string(static_cast<int>(failure.location)) + " .";
}

std::string failureSentence(const Failure& failure) {
  std::string_view cause = failure.detail;
  std::string_view said;
  if (std::size_t newline = cause.find('\n'); newline != std::string_view::npos) {
    said = cause.substr(newline);
    cause = cause.substr(0, newline);
  }
  std::string numbers = "error " + std::to_string(static_cast<int>(failure.code)) +
                        " at location " + std::to_string(static_cast<int>(failure.location));
  std::string clause = asClause(cause);
  return (clause.empty() ? numbers : clause + "; " + numbers) + "." + std::string(said);
}

Next deliverFailure(Program& program, const Failure& failure) {
  if (program.values.armedTrap == Trap::kPrinter) return printerTrap(program, failure);
  return generalErrorTrap(program, failure);
}

}  // namespace tk
