// Checking the failure an action throws, for tests of the places that throw
// one.
#ifndef THORNKEEPER_TESTING_FAILURE_OF_H_
#define THORNKEEPER_TESTING_FAILURE_OF_H_

#include <gtest/gtest.h>

#include <optional>

#include "base/failure.h"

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

// Success when `action` throws a Failure with exactly this code and location:
// EXPECT_TRUE(failsWith([&] { ... }, ErrorCode::kDiskFull, Location::kPrinterWrite)).
template <typename Action>
::testing::AssertionResult failsWith(Action action, ErrorCode code, Location location) {
  std::optional<Failure> failure = failureOf(action);
  if (!failure) return ::testing::AssertionFailure() << "no failure";
  if (failure->code != code || failure->location != location) {
    return ::testing::AssertionFailure()
           << "failure " << static_cast<int>(failure->code) << " in "
           << static_cast<int>(failure->location) << " (" << failure->detail << "), expected "
           << static_cast<int>(code) << " in " << static_cast<int>(location);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_FAILURE_OF_H_
