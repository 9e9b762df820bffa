/*
 * Turns the seconds and nanoseconds of CLOCK_MONOTONIC into whole milliseconds, rounded down.
 */
#include "base/monotonic_clock.h"

#include <time.h>

namespace tk {

std::int64_t monotonicMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace tk
