// Waits for a printer destination on the platform: one wait over the
// keyboard, the terminal and the destination, with the screen live.
#ifndef THORNKEEPER_PROGRAM_PLATFORM_WAITER_H_
#define THORNKEEPER_PROGRAM_PLATFORM_WAITER_H_

#include "printer/printer_waiter.h"
#include "screen/platform.h"

namespace tk {

class PlatformWaiter : public PrinterWaiter {
 public:
  explicit PlatformWaiter(Platform& platform) : platform_(platform) {}

  bool wait(const WaitSet& watched, Keys keys) override;

 private:
  Platform& platform_;
};

}  // namespace tk

#endif  // THORNKEEPER_PROGRAM_PLATFORM_WAITER_H_
