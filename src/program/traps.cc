#include "program/traps.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "base/printable.h"
#include "screen/prompts.h"

namespace tk {
namespace {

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

// The first line of the cause, as code page 437 text for the screen: a
// character the code page lacks, or a control code, shows as '?'.
std::string screenText(std::string_view cause) {
  std::string text;
  while (!cause.empty()) {
    Utf8Step step = readUtf8(cause);
    std::optional<std::uint8_t> code;
    if (step.kind == Utf8Kind::kCharacter && step.value >= 0x20 && step.value != 0x7f) {
      code = cp437FromUnicode(step.value);
    }
    text += code ? static_cast<char>(*code) : '?';
    cause.remove_prefix(step.size);
  }
  return text;
}

// True when the text begins with a word of small letters followed by
// another ("the print service"): a sentence, which takes a capital. A
// file name, a command ("lp: ...", "cat > out") or a name in capitals
// stays as it is.
bool startsWithAWord(const std::string& text) {
  auto small = [](char c) { return c >= 'a' && c <= 'z'; };
  std::size_t end = 0;
  while (end < text.size() && small(text[end])) ++end;
  return end > 0 && end + 1 < text.size() && text[end] == ' ' && small(text[end + 1]);
}

}  // namespace

std::string causeLine(const Failure& failure) {
  std::string_view cause = failure.detail;
  cause = cause.substr(0, cause.find('\n'));
  std::string clause = screenText(asClause(withoutPasswords(cause)));
  std::string code = std::to_string(static_cast<int>(failure.code));
  if (clause.empty()) return "Error " + code + ".";
  if (startsWithAWord(clause)) clause[0] = static_cast<char>(clause[0] - 'a' + 'A');
  std::string end = " (error " + code + ").";
  const auto columns = static_cast<std::size_t>(kScreenCols);
  // A hint in brackets at the end goes first, whole, so that the cause
  // itself stays.
  std::size_t bracket = clause.rfind(" (");
  if (clause.size() + end.size() > columns && clause.back() == ')' &&
      bracket != std::string::npos && bracket > 0) {
    clause.resize(bracket);
  }
  // The middle goes: the start says what failed, the end how ("...:
  // exited with status 2").
  if (clause.size() + end.size() > columns) {
    std::size_t keep = columns - end.size() - 3;
    std::size_t tail = keep / 2;
    clause = clause.substr(0, keep - tail) + "..." + clause.substr(clause.size() - tail);
  }
  return clause + end;
}

namespace {

Next generalErrorTrap(Program& program, const Failure& failure) {
  program.failures.push_back({failure, Trap::kGeneral});
  // All 25 rows of the screen model take text, row 25 included; the report
  // keeps the colours that were current when the failure arose.
  for (int i = 0; i < 3; ++i) program.platform.beep();
  program.screen().moveTo(25, 1);
  program.screen().write(errorReport(failure));
  program.waitForEnter();
  return Next::kTitleScreen;
}

Next printerTrap(Program& program, const Failure& failure) {
  program.failures.push_back({failure, Trap::kPrinter});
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
    // The cause, below the fixed lines; the cursor stays where they left it.
    program.selectNormalColours();
    screen.moveTo(kCauseRow, 1);
    screen.write(causeLine(failure));
    screen.moveTo(kCauseRow - 1, 1);
    program.platform.readKey();
    return Next::kRestart;
  } catch (const Failure& later) {
    if (endsProgram(later)) throw;
    return generalErrorTrap(program, later);
  }
}

}  // namespace

void armGeneralTrap(Program& program) { program.values.armedTrap = Trap::kGeneral; }

void armPrinterTrap(Program& program) { program.values.armedTrap = Trap::kPrinter; }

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
