#include "base/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tk {
namespace {

// The state letter of a process in /proc ('Z' for a zombie), or 0 when it
// is gone.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST(Signals, ChildLeftToEndIsReapedWhenItEnds) {
  installSignalHandlers();
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    char byte;
    [[maybe_unused]] ssize_t ignored = ::read(go[0], &byte, 1);
    ::_exit(0);
  }
  reapWhenEnded(child);
  EXPECT_NE(processState(child), 0);  // still at work: it is not waited for
  ::close(go[1]);                     // now it ends
  char state = 'Z';
  for (int i = 0; i < 500 && (state = processState(child)) != 0; ++i) ::usleep(10000);
  EXPECT_EQ(state, 0) << "still there in state " << state;
  ::close(go[0]);
  restoreSignalHandlers();
}

}  // namespace
}  // namespace tk
