#include "program/platform_waiter.h"

#include "screen/prompts.h"

namespace tk {

bool PlatformWaiter::wait(const WaitSet& watched, Keys keys) {
  if (keys != Keys::kMayGiveUp) return platform_.waitReady(watched, keys == Keys::kEndWait);
  // Keys typed while a printout ends answer this wait alone: none is left
  // for the screen that follows to take as a choice.
  while (!platform_.waitReady(watched, true)) {
    if (isStopKey(platform_.pollKey().key)) return false;
  }
  return true;
}

}  // namespace tk
