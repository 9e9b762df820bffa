// The narrow interface between the program's logic and the machine: the text
// console (a screen model that the platform mirrors), keyboard, speaker,
// clock, data files and the printer. The terminal implementation lives in
// terminal.cc, the in-memory one used by the tests in memory_platform.h.
#ifndef THORNKEEPER_SCREEN_PLATFORM_H_
#define THORNKEEPER_SCREEN_PLATFORM_H_

#include <cstdint>

#include "screen/keys.h"
#include "screen/screen_model.h"

namespace tk {

class FileSystem;
class PrinterSink;

class Platform {
 public:
  virtual ~Platform() = default;

  // The console. Writes go to the model; the platform shows it.
  ScreenModel& screen() { return screen_; }

  // Takes the next waiting key in the order typed, or gives the empty key.
  // The output loops poll before every sheet item, so polls that the
  // platform knows will find nothing cost no more than a count.
  Key pollKey() {
    if (quietPolls_ > 0) {
      --quietPolls_;
      return {};
    }
    return pollKeyNow();
  }
  // How many of the next polls are sure to find no key; an output loop may
  // take that many items in one go, each counting as one of those polls.
  std::uint32_t quietPolls() const { return quietPolls_; }
  void skipQuietPolls(std::uint32_t count) { quietPolls_ -= count; }
  // Waits for exactly one key, without echo.
  virtual Key readKey() = 0;
  // Waits for a key until the clock reaches `deadlineMs`; the empty key if
  // none came by then. Returns at once when a key is waiting.
  virtual Key waitKey(std::int64_t deadlineMs) = 0;
  // A monotonic clock in milliseconds.
  virtual std::int64_t nowMs() = 0;

  virtual void beep() = 0;

  virtual FileSystem& files() = 0;
  virtual PrinterSink& printer() = 0;

 protected:
  virtual Key pollKeyNow() = 0;

  ScreenModel screen_;
  // Set by pollKeyNow: how many of the next polls are sure to find no key.
  std::uint32_t quietPolls_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_PLATFORM_H_
