// The program's global values and the ways an activity can end. Routines of
// every subsystem take the Program and work on its values; none keeps state
// of its own.
#ifndef THORNKEEPER_SHELL_PROGRAM_H_
#define THORNKEEPER_SHELL_PROGRAM_H_

#include <optional>
#include <string>

#include "instructions/text_file.h"
#include "printer/printer_stream.h"
#include "screen/keys.h"
#include "screen/platform.h"
#include "sheet/sheet_reader.h"

namespace tk {

// What an activity ends in. Activities give it back up to the top loop,
// which carries it out, so no return ever nests deeper than the last.
enum class Next { kTitleScreen, kRestart, kQuit };

enum class Trap { kNone, kGeneral, kPrinter };

// Values that live for the whole run and that a restart sets back to these
// start values (numbers 0, texts empty).
struct ProgramValues {
  int normalFg = 0, normalBg = 0;
  int highlightFg = 0, highlightBg = 0;
  int bannerColour = 0;
  std::string sheetFileName;
  Key menuKey;
  Trap armedTrap = Trap::kNone;
  int pageNumber = 0;
  int lineCounter = 0;
};

struct Program {
  explicit Program(Platform& p) : platform(p), printer(p.printer()) {}

  ScreenModel& screen() { return platform.screen(); }
  void selectNormalColours() { screen().setColours(values.normalFg, values.normalBg); }
  // Closes the sheet or instruction file that is open, if any.
  void closeAllFiles() {
    sheet.reset();
    textFile.reset();
  }

  Platform& platform;
  PrinterStream printer;
  ProgramValues values;
  // At most one data file is open at a time: one of these.
  std::optional<ReadingState> sheet;
  std::optional<TextFileReader> textFile;
};

}  // namespace tk

#endif  // THORNKEEPER_SHELL_PROGRAM_H_
