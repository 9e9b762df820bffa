#include "destinations/process_end.h"

#include <string.h>
#include <sys/wait.h>

namespace tk {

std::string processEnd(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  if (!WIFSIGNALED(waitStatus)) return "ended";
  const int sig = WTERMSIG(waitStatus);
  // The number, which every system shares, and the short name; never the
  // description ("Killed"), which reads wrong after "killed by".
  std::string words = "was killed by signal " + std::to_string(sig);
  if (const char* name = sigabbrev_np(sig)) words += std::string(" (SIG") + name + ")";
  return words;
}

}  // namespace tk
