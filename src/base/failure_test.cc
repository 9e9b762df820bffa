/*
 * Checks the printed form of codes and locations, and that errno values map to named codes.
 */
#include "base/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tk {
namespace {

TEST(FailureTest, CodesAndLocationsPrintByNameAndNumber) {
  EXPECT_EQ(::testing::PrintToString(ErrorCode::kDeviceTimeout), "kDeviceTimeout (24)");
  EXPECT_EQ(::testing::PrintToString(ErrorCode::kTerminalGone), "kTerminalGone (99)");
  EXPECT_EQ(::testing::PrintToString(Location::kPrinterClose), "kPrinterClose (53)");
  EXPECT_EQ(::testing::PrintToString(static_cast<ErrorCode>(1)), "? (1)");
}

TEST(FailureTest, EveryCodeTheErrnoMapGivesHasAName) {
  // EIO has no case of its own and stands for the default branch; the streamed err tells which
  // value failed.
  for (int err : {ENOENT, ENOTDIR, EACCES, ENOSPC, EISDIR, EAGAIN, EPIPE, EIO}) {
    EXPECT_STRNE(nameOf(errorCodeFromErrno(err)), "?") << err;
  }
}

}  // namespace
}  // namespace tk
