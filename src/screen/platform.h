// The narrow interface between the program's logic and the machine: the text
// console (a screen model that the platform mirrors), keyboard, speaker,
// clock and data files. The printer is not part of it: the program takes its
// printer destination beside the platform. The terminal implementation lives
// in terminal.cc, the in-memory one used by the tests in memory_platform.h.
#ifndef THORNKEEPER_SCREEN_PLATFORM_H_
#define THORNKEEPER_SCREEN_PLATFORM_H_

#include <cstdint>

#include "base/wait_set.h"
#include "screen/keys.h"
#include "screen/screen_model.h"

namespace tk {

class FileSystem;

// What one poll of the keyboard found.
struct KeyPoll {
  Key key;  // empty when no key was waiting
  // How many further items an output loop may send before it must poll
  // again: the platform knows that no key can be seen before then.
  std::uint32_t quietItems = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The console. Writes go to the model; the platform shows it.
  ScreenModel& screen() { return screen_; }

  // Takes the next waiting key in the order typed, without waiting.
  virtual KeyPoll pollKey() = 0;
  // Waits for exactly one key, without echo.
  virtual Key readKey() = 0;
  // Waits for a key until the clock reaches `deadlineMs`; the empty key if
  // none came by then. Returns at once when a key is waiting.
  virtual Key waitKey(std::int64_t deadlineMs) = 0;
  // Waits until one of `watched` is ready or its retry time has passed,
  // while the screen stays shown and the terminal is served (a resize is
  // drawn anew; a hang-up or a signal that ends the program throws Failure).
  // True then, or early now and then: the caller tries again and waits
  // anew if it must. With `keysEnd`, gives false as soon as a key is waiting,
  // without taking it; otherwise keys typed meanwhile wait for later.
  virtual bool waitReady(const WaitSet& watched, bool keysEnd) = 0;
  // A monotonic clock in milliseconds.
  virtual std::int64_t nowMs() = 0;

  // The console shows what was drawn at the next wait for a key, or once
  // output has run on for a frame's time, so a page comes out whole. Work
  // that may hold the program longer than that (a printout) shows its
  // screen first with this.
  virtual void showNow() {}

  virtual void beep() = 0;

  virtual FileSystem& files() = 0;

 protected:
  ScreenModel screen_;
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_PLATFORM_H_
