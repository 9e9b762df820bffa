#include "destinations/process_end.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace tk {
namespace {

TEST(ProcessEnd, ExitStatusesAndSignalsInWordsNamedOnce) {
  const std::pair<int, std::string> cases[] = {
      {W_EXITCODE(0, 0), "exited with status 0"},
      {W_EXITCODE(3, 0), "exited with status 3"},
      {W_EXITCODE(255, 0), "exited with status 255"},
      {W_EXITCODE(0, SIGKILL), "was killed by signal 9 (SIGKILL)"},
      {W_EXITCODE(0, SIGTERM), "was killed by signal 15 (SIGTERM)"},
      {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, "was killed by signal 11 (SIGSEGV)"},
      {W_EXITCODE(0, SIGRTMIN + 2), "was killed by signal " + std::to_string(SIGRTMIN + 2)},
  };
  for (const auto& [status, words] : cases) EXPECT_EQ(processEnd(status), words) << status;
}

}  // namespace
}  // namespace tk
