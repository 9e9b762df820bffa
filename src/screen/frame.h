#ifndef THORNKEEPER_SCREEN_FRAME_H_
#define THORNKEEPER_SCREEN_FRAME_H_

#include "screen/screen_model.h"

namespace tk {

// Draws a double-line border in the current colours, touching no cell
// inside or outside it. Throws Failure for a rectangle off the screen or
// with its right column not right of its left one.
void drawFrame(ScreenModel& screen, int top, int left, int bottom, int right);

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_FRAME_H_
