/*
 * Asks the processor for both AVX2 and POPCNT, then lets the environment veto them: only the exact
 * word "baseline" does so, any other value changes nothing.
 */
#include "base/wide_search.h"

#include <cstdlib>
#include <string_view>

namespace tk {

bool avx2SearchRuns() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

bool avx2SearchChosen() {
  static const bool chosen = [] {
    const char* setting = std::getenv("THORNKEEPER_VECTOR");
    return avx2SearchRuns() && !(setting != nullptr && std::string_view(setting) == "baseline");
  }();
  return chosen;
}

}  // namespace tk
