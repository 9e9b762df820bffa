#include "printhelper/status_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/printable.h"

namespace tk {
namespace {

int gStatusFd = -1;
bool gTracing = false;

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (fd >= 0 && done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

void setStatusPipe(int fd) { gStatusFd = fd; }

int statusPipe() { return gStatusFd; }

void sendStatus(const std::string& line) {
  // One write for each, so that lines of the watchdog's thread and the
  // helper's own stay whole in the trace. A trace is made to be sent with a
  // fault report: a password in an address stays out of it.
  if (gTracing) writeAll(STDERR_FILENO, "status: " + withoutPasswords(line));
  writeAll(gStatusFd, line);
}

std::string startTrace(const std::string& path, const std::string& arguments,
                       const KeptFiles& kept) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  // Asked of the file opened, whatever name or link led to it.
  std::string why = kept.refusal(fd, false);
  if (why.empty() && ::dup2(fd, STDERR_FILENO) < 0) why = std::strerror(errno);
  if (!why.empty()) {
    ::close(fd);
    return "it is " + why;
  }
  if (fd != STDERR_FILENO) ::close(fd);
  gTracing = true;
  writeAll(STDERR_FILENO,
           "thornkeeper-print[" + std::to_string(::getpid()) + "]:" + arguments + "\n");
  return {};
}

}  // namespace tk
