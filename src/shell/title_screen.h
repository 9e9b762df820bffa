#ifndef THORNKEEPER_SHELL_TITLE_SCREEN_H_
#define THORNKEEPER_SHELL_TITLE_SCREEN_H_

#include <optional>

#include "program/program.h"

namespace tk {

// Draws the title screen anew and runs the banner until a menu key starts
// an activity; gives how that activity ended.
Next showTitleScreen(Program& program);

// Starts the activity of a menu key and gives how it ended; nothing when
// the key is rejected (after one beep).
std::optional<Next> dispatchMenuKey(Program& program, Key key);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_TITLE_SCREEN_H_
