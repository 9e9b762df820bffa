#include "printhelper/watchdog.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/signals.h"
#include "printhelper/status_pipe.h"

namespace tk {
namespace {

constexpr int kTickMs = kHelperTimings.watchTick;

// The watch on the call under way, set by the helper's one thread and read
// by the watchdog's. A thread rather than a timer signal: a signal every
// tick would cut short every wait libcups makes, and so keep it from ever
// noticing that a wait ran out.
std::mutex gMutex;
std::string gLateLine;
std::string gEndlessLine;
long gDeadlineMs = 0;  // 0: none
long gSeconds = 0;
long gProcessorLimitMs = 0;
bool gWatching = false;
int gCancel = 0;

long msOf(clockid_t clock) {
  struct timespec ts {};
  ::clock_gettime(clock, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void endWith(const std::string& line) {
  sendStatus(line);
  ::_exit(1);
}

[[noreturn]] void watch() {
  long endingSince = 0;
  while (true) {
    struct timespec tick = {0, kTickMs * 1000L * 1000L};
    ::nanosleep(&tick, nullptr);
    long now = msOf(CLOCK_MONOTONIC);
    if (int sig = endingSignal()) {
      __atomic_store_n(&gCancel, 1, __ATOMIC_SEQ_CST);
      if (endingSince == 0) endingSince = now;
      if (now - endingSince >= kEndWithinMs) ::_exit(128 + sig);
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gWatching) continue;
    if (gDeadlineMs != 0 && now >= gDeadlineMs) endWith(gLateLine);
    if (msOf(CLOCK_PROCESS_CPUTIME_ID) >= gProcessorLimitMs) endWith(gEndlessLine);
  }
}

}  // namespace

void startWatchdog() {
  // The watchdog takes no signal: they are the helper's thread's to see.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread(watch).detach();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void watchCall(int seconds, const std::string& lateLine, const std::string& endlessLine) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLateLine = lateLine;
  gEndlessLine = endlessLine;
  gSeconds = seconds;
  gDeadlineMs = seconds > 0 ? msOf(CLOCK_MONOTONIC) + seconds * 1000L : 0;
  // All threads' time: the watchdog's own is next to nothing.
  gProcessorLimitMs = msOf(CLOCK_PROCESS_CPUTIME_ID) + kCallProcessorMs;
  gWatching = true;
}

void stopWatching() {
  std::lock_guard<std::mutex> lock(gMutex);
  gWatching = false;
}

void stillGoing() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gWatching && gSeconds > 0) gDeadlineMs = msOf(CLOCK_MONOTONIC) + gSeconds * 1000L;
}

int* cancelFlag() { return &gCancel; }

}  // namespace tk
