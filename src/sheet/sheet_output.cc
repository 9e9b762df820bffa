/*
 * Repeats the device menu, with a beep for each wrong key, until S, P or Q is pressed, then opens
 * the sheet for viewSheet or printSheet.
 */
#include "sheet/sheet_output.h"

#include "screen/prompts.h"

namespace tk {

Next outputSheet(Program& program) {
  ScreenModel& screen = program.screen();
  Key device;
  while (true) {
    program.selectNormalColours();
    screen.clear();
    centreLine(screen, 12, "S-Screen  P-Printer  Q-Quit");
    device = readMenuKey(program.platform);
    if (device == "S" || device == "P" || device == "Q") break;
    program.platform.beep();
  }
  // Leaves before any file is closed or opened.
  if (device == "Q") return Next::kTitleScreen;
  program.closeAllFiles();
  program.sheet = openSheet(program.platform.files(), program.values.sheetFileName);
  return device == "S" ? viewSheet(program) : printSheet(program);
}

}  // namespace tk
