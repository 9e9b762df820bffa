// How the printer stream waits for a destination that takes nothing for the
// moment: the program layer waits with the screen live and the keyboard read;
// without it the stream waits for the destination alone.
#ifndef THORNKEEPER_PRINTER_PRINTER_WAITER_H_
#define THORNKEEPER_PRINTER_PRINTER_WAITER_H_

#include "base/wait_set.h"

namespace tk {

class PrinterWaiter {
 public:
  // What a key typed during the wait does.
  enum class Keys {
    kEndWait,    // ends the wait, and waits to be taken by the printing loop
    kWaitFor,    // waits to be taken later; the wait goes on
    kMayGiveUp,  // is taken: the stop key gives the wait up, others are dropped
  };

  virtual ~PrinterWaiter() = default;

  // Waits until `watched` is ready or its retry time has passed; may also
  // return early, and the caller then tries again. False when a key ended
  // the wait as `keys` says. Throws Failure when a signal ends the program
  // or the terminal goes away.
  virtual bool wait(const WaitSet& watched, Keys keys) = 0;
};

// The waiter for a stream that has no keyboard: waitWithoutKeys.
PrinterWaiter& keylessWaiter();

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINTER_WAITER_H_
