/*
 * Shows the menu and turns a key into an activity, whose outcome goes back to the caller. Drawing
 * closes any file an earlier activity left open and happens once per visit; a rejected key only
 * beeps and the banner runs on over the same screen.
 */
#include "shell/title_screen.h"

#include <string_view>

#include "instructions/print_instructions.h"
#include "program/sheets.h"
#include "screen/frame.h"
#include "screen/prompts.h"
#include "sheet/sheet_output.h"
#include "shell/banner.h"

namespace tk {
namespace {

void drawTitleScreen(Program& program) {
  ScreenModel& screen = program.screen();
  program.selectNormalColours();
  program.closeAllFiles();
  screen.clear();
  drawFrame(screen, 1, 1, 24, 80);
  centreLine(screen, 12, "The ultimate role-playing game");
  centreLine(screen, 17, "R-Print Thornkeeper rules   C-Print character sheet");
  centreLine(screen, 18, "S-Print Sequence sheet      U-Print universe sheet ");
  centreLine(screen, 19, "P-Print instructions        Q-Quit                 ");
  screen.moveTo(23, 70);
  screen.write("ver C.2");
  screen.moveTo(10, 60);
  screen.write("TM");
}

}  // namespace

Next showTitleScreen(Program& program) {
  drawTitleScreen(program);
  while (true) {
    program.values.menuKey = animateBanner(program);
    if (auto next = dispatchMenuKey(program, program.values.menuKey)) return *next;
  }
}

std::optional<Next> dispatchMenuKey(Program& program, Key key) {
  // Anything above "Z" is lowered by 32: a to z become capitals, and other
  // characters become ones the menu rejects.
  if (key > Key("Z")) key = charKey(static_cast<unsigned char>(key[0]) - 32);
  constexpr std::string_view kMenu = "RCSUPQ";
  // The length is tested first, so an empty key is rejected before key[0] is looked up. For
  // example, "r" (114) has become "R" (82) and passes, while "{" (123) has become "[" (91) and is
  // refused.
  if (key.size() != 1 || kMenu.find(key[0]) == std::string_view::npos) {
    program.platform.beep();
    return std::nullopt;
  }
  if (const Sheet* sheet = sheetWithKey(key[0])) {
    // Stored first, because outputSheet is handed only the program.
    program.values.sheetFileName = sheet->file;
    return outputSheet(program);
  }
  if (key[0] == 'P') return printInstructions(program);
  return Next::kQuit;
}

}  // namespace tk
