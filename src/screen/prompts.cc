/*
 * Places centred text and reads the keys that answer a prompt. Both key loops draw from the
 * platform's readKey and beep at what they refuse.
 */
#include "screen/prompts.h"

#include "base/failure.h"

namespace tk {

int centreColumn(int length) { return 40 - length / 2; }

void centreLine(ScreenModel& screen, int row, std::string_view text) {
  int length = static_cast<int>(text.size());
  if (row < 1 || row > kScreenRows || length >= 79) {
    fail(ErrorCode::kInternal, Location::kArguments, "centred text off the screen");
  }
  screen.moveTo(row, centreColumn(length));
  screen.write(text);
}

Key readMenuKey(Platform& platform) {
  while (true) {
    Key key = platform.readKey();
    if (key < Key(" ") || key > Key("z")) {
      platform.beep();
      continue;
    }
    // Capitals lie 32 below: "a" (97) becomes "A" (65), while "`" (96) stays.
    if (key >= Key("a")) key[0] = static_cast<char>(key[0] - 32);
    return key;
  }
}

void waitForEnter(Platform& platform, Colours highlight, Colours normal) {
  ScreenModel& screen = platform.screen();
  screen.setColours(highlight);
  // Fills columns 29 to 52, one right of where centreLine would start it.
  screen.moveTo(24, 29);
  screen.write("Press ENTER to continue.");
  while (platform.readKey() != charKey(kEnter)) platform.beep();
  screen.setColours(normal);
  screen.moveTo(24, 1);
}

}  // namespace tk
