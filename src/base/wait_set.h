// What a wait for a printer destination watches besides the keyboard: a few
// descriptors, each ready when it can take output or has something to read,
// and how long to wait at most before trying again.
#ifndef THORNKEEPER_BASE_WAIT_SET_H_
#define THORNKEEPER_BASE_WAIT_SET_H_

#include <array>

namespace tk {

struct WaitSet {
  struct Watch {
    int fd = -1;
    bool output = false;  // ready when it takes output; else when readable
  };
  static constexpr int kMaxWatches = 3;

  std::array<Watch, kMaxWatches> watches{};
  int count = 0;
  // Milliseconds after which the waiter tries again although nothing is
  // ready (a lock or a reader that no descriptor announces); -1: no limit.
  // A set that watches nothing and has no limit is tried again at once.
  int retryMs = -1;
  // What is waited for, in words for the user ("the printer at ipp://...
  // to take the printout"); null when nobody need be told. Owned by the
  // destination, valid until its next call.
  const char* waitingFor = nullptr;

  WaitSet& output(int fd) { return add(fd, true); }
  WaitSet& input(int fd) { return add(fd, false); }
  WaitSet& retryAfter(int ms) {
    retryMs = ms;
    return *this;
  }
  WaitSet& about(const char* what) {
    waitingFor = what;
    return *this;
  }

 private:
  WaitSet& add(int fd, bool forOutput) {
    if (fd >= 0 && count < kMaxWatches) watches[count++] = {fd, forOutput};
    return *this;
  }
};

// Waits for `watched` alone, in poll(); returns when one is ready, its retry
// time has passed or a signal came. Throws Failure (kEndedBySignal) when a
// signal ends the program.
void waitWithoutKeys(const WaitSet& watched);

}  // namespace tk

#endif  // THORNKEEPER_BASE_WAIT_SET_H_
