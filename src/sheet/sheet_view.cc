// The screen view of a sheet and its page prompt.
#include <optional>

#include "base/page_geometry.h"
#include "screen/prompts.h"
#include "sheet/sheet_output.h"

namespace tk {
namespace {

// Moves the reading back by the step and on to the next line start.
bool stepBack(ReadingState& reading) {
  std::uint64_t start = reading.position > kStepBackBytes ? reading.position - kStepBackBytes : 0;
  return seekLineStart(reading, start);
}

// The page prompt: nothing to go on with the view, or how the view ends.
std::optional<Next> pagePrompt(Program& program) {
  ScreenModel& screen = program.screen();
  centreLine(screen, 24, "Press C to continue, S to stop, B for back");
  program.values.lineCounter = 0;
  Key key = readMenuKey(program.platform);
  if (key == "S") return Next::kRestart;
  if (key == "B" && !stepBack(*program.sheet)) return Next::kTitleScreen;
  screen.clear();
  return std::nullopt;
}

}  // namespace

Next viewSheet(Program& program) {
  ScreenModel& screen = program.screen();
  program.selectNormalColours();
  screen.clear();
  program.values.lineCounter = 0;
  while (true) {
    if (isStopKey(program.platform.pollKey().key)) {
      program.closeAllFiles();
      return Next::kTitleScreen;
    }
    SheetItem item = nextSheetItem(*program.sheet);
    std::optional<Next> end;
    switch (item.kind) {
      case SheetItemKind::kEndOfSheet:
        program.waitForEnter();
        return Next::kRestart;
      case SheetItemKind::kLineEnd:
        screen.lineEnd();
        if (++program.values.lineCounter == kScreenPageLines) end = pagePrompt(program);
        break;
      case SheetItemKind::kPageBreak:
        end = pagePrompt(program);
        break;
      case SheetItemKind::kCharacter:
        screen.put(item.code);
        break;
    }
    if (end) return *end;
  }
}

}  // namespace tk
