/*
 * Sleeps in one poll() on the signal wake descriptor and the watched ones, and turns an ending
 * signal into a failure both before and after.
 */
#include "base/wait_set.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/signals.h"

namespace tk {
namespace {

void failOnEndingSignal() {
  if (int sig = endingSignal()) {
    fail(ErrorCode::kEndedBySignal, Location::kPrinterWrite,
         std::string("ended by signal ") + strsignal(sig));
  }
}

}  // namespace

void waitWithoutKeys(const WaitSet& watched) {
  failOnEndingSignal();
  // poll() passes over the wake descriptor while it is -1.
  struct pollfd fds[1 + WaitSet::kMaxWatches] = {{signalWakeFd(), POLLIN, 0}};
  int count = 1;
  for (int i = 0; i < watched.count; ++i) {
    const WaitSet::Watch& watch = watched.watches[i];
    fds[count++] = {watch.fd, static_cast<short>(watch.output ? POLLOUT : POLLIN), 0};
  }
  // No watches and no limit would pass -1 and sleep until a signal; 0 returns at once.
  int timeout = watched.count == 0 && watched.retryMs < 0 ? 0 : watched.retryMs;
  if (::poll(fds, count, timeout) < 0 && errno != EINTR) {
    fail(errorCodeFromErrno(errno), Location::kPrinterWrite, std::strerror(errno));
  }
  // Left unread, the wake bytes would end the next poll() at once; the signal flags survive the
  // draining.
  if (fds[0].revents & POLLIN) drainSignalWake();
  failOnEndingSignal();
}

}  // namespace tk
