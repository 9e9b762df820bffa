// The failure an action throws, for tests of the places that throw one.
#ifndef THORNKEEPER_TESTING_FAILURE_OF_H_
#define THORNKEEPER_TESTING_FAILURE_OF_H_

#include <optional>

#include "instructions/failure.h"

namespace tk {

// The Failure that `action` throws, or nothing when it completes.
template <typename Action>
std::optional<Failure> failureOf(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_FAILURE_OF_H_
