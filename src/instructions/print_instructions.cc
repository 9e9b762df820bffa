#include "instructions/print_instructions.h"

#include <algorithm>

#include "base/page_geometry.h"
#include "program/own_files.h"
#include "program/traps.h"
#include "screen/prompts.h"

namespace tk {
namespace {

constexpr int kTabWidth = 8;

// Where the printer line holds its characters, as a destination that lays
// out pages counts columns: a tab to the next multiple of 8, every other
// character one; the printer's fold starts a new line.
struct PrintedColumns {
  int lineWidth = 0;  // the printer's; 0 for no fold
  int characters = 0;
  int column = 0;
  int widest = 0;

  void take(std::string_view utf8) {
    for (char c : utf8) {
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
      if (lineWidth > 0 && characters == lineWidth) characters = column = 0;
      ++characters;
      column = c == '\t' ? (column / kTabWidth + 1) * kTabWidth : column + 1;
      widest = std::max(widest, column);
    }
  }
  void lineEnd() { characters = column = 0; }
};

// The widest printed line of one instruction file, read through before it
// is printed. The file is closed again.
int widestLineOf(Program& program, const char* name, Location openAt, Location readAt) {
  TextFileReader file(program.platform.files().open(name, openAt), readAt);
  PrintedColumns columns{program.printer.lineWidth()};
  std::string piece;
  while (!file.atEnd()) {
    bool lineDone = false;
    while (!lineDone) {
      piece.clear();
      lineDone = file.readLinePiece(piece);
      columns.take(piece);
    }
    columns.lineEnd();
  }
  return columns.widest;
}

// For a destination that lays out pages: the instructions are written for
// the screen's 80 columns, as the sheets are, and are sized to their widest
// line, not to the printer's width.
int widestInstructionLine(Program& program) {
  return std::max(
      {kScreenCols,
       widestLineOf(program, "INSTRUCT.DOC", Location::kInstructOpen, Location::kInstructRead),
       widestLineOf(program, "CATALOG", Location::kCatalogOpen, Location::kCatalogRead)});
}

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

void refusePrintingIntoInstructions(Program& program) {
  for (const char* name : {"INSTRUCT.DOC", "CATALOG"}) {
    refuseAppendingTo(program, name, "an instruction file being printed");
  }
}

Next printInstructionFiles(Program& program) {
  armPrinterTrap(program);
  refusePrintingIntoInstructions(program);
  program.printer.begin(std::string(kInstructionsTitle));
  if (program.printer.wantsWidestLine()) {
    program.printer.setWidestLine(widestInstructionLine(program));
  }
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
