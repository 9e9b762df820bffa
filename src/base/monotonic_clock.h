// The system's monotonic clock, for the real platforms: it never goes back
// and does not follow changes of the time of day. The logic takes its time
// from the platform, so that tests can set it.
#ifndef THORNKEEPER_BASE_MONOTONIC_CLOCK_H_
#define THORNKEEPER_BASE_MONOTONIC_CLOCK_H_

#include <cstdint>

namespace tk {

// Milliseconds since some fixed point in the past.
std::int64_t monotonicMs();

}  // namespace tk

#endif  // THORNKEEPER_BASE_MONOTONIC_CLOCK_H_
