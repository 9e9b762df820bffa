#include "instructions/print_instructions.h"

#include "base/page_geometry.h"
#include "program/traps.h"
#include "screen/prompts.h"

namespace tk {
namespace {

// Prints one file; false when the stop key ended the printout.
bool printTextFile(Program& program, const char* name, Location openAt, Location readAt) {
  program.textFile.emplace(program.platform.files().open(name, openAt), readAt);
  std::string piece;
  while (true) {
    if (isStopKey(program.platform.pollKey().key)) {
      program.closeAllFiles();
      program.printer.stop(StopAfter::kLine);
      return false;
    }
    if (program.textFile->atEnd()) break;
    // A line goes out whole before the next poll, in pieces of bounded size.
    bool lineDone = false;
    while (!lineDone) {
      piece.clear();
      lineDone = program.textFile->readLinePiece(piece);
      program.printer.passThrough(piece);
    }
    program.printer.lineEnd();
  }
  program.closeAllFiles();
  return true;
}

}  // namespace

Next printInstructionFiles(Program& program) {
  armPrinterTrap(program);
  program.printer.begin("Thornkeeper instructions");
  if (printTextFile(program, "INSTRUCT.DOC", Location::kInstructOpen, Location::kInstructRead)) {
    printTextFile(program, "CATALOG", Location::kCatalogOpen, Location::kCatalogRead);
  }
  program.printer.end();
  return Next::kRestart;
}

Next printInstructions(Program& program) {
  ScreenModel& screen = program.screen();
  while (true) {
    program.selectNormalColours();
    screen.clear();
    screen.moveTo(5, 21);
    screen.write("Press P to print instructions (Q to quit).");
    Key key = program.platform.readKey();
    screen.write(key);
    if (key == "Q" || key == "q") return Next::kRestart;
    if (key == "P" || key == "p") break;
    program.platform.beep();
  }
  screen.moveTo(20, 28);
  screen.write(kStopHintSentence);
  // The stop hint shows before the printer can hold the program.
  program.platform.showNow();
  return printInstructionFiles(program);
}

}  // namespace tk
