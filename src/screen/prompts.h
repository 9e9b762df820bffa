// The prompt routines every screen shares.
#ifndef THORNKEEPER_SCREEN_PROMPTS_H_
#define THORNKEEPER_SCREEN_PROMPTS_H_

#include <string_view>

#include "screen/keys.h"
#include "screen/platform.h"

namespace tk {

// The column centreLine starts a text of `length` characters in. Exact
// halves (odd lengths) round up, one column to the right.
int centreColumn(int length);

// Writes the code page 437 text centred on `row`, in the current colours,
// without a line end. Throws Failure for a row off the screen or a text of
// 79 characters or more.
void centreLine(ScreenModel& screen, int row, std::string_view text);

// Waits for a key from the blank to "z", beeping at every other one, and
// gives it with lower-case letters made capitals.
Key readMenuKey(Platform& platform);

// Shows "Press ENTER to continue." on row 24 in the `highlight` colours and
// waits for ENTER, beeping at every other key. Returns with the `normal`
// colours selected and the cursor at row 24, column 1.
void waitForEnter(Platform& platform, Colours highlight, Colours normal);

// True for S or s, the key that stops a view or a printout.
inline bool isStopKey(const Key& key) {
  return key.size() == 1 && (key[0] == 'S' || key[0] == 's');
}

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_PROMPTS_H_
