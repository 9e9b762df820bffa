/*
 * Keeps one descriptor for the process and writes status lines to it, retrying interrupted writes.
 */
#include "printhelper/status_pipe.h"

#include <unistd.h>

#include <cerrno>

namespace tk {
namespace {

int gStatusFd = -1;

}  // namespace

void setStatusPipe(int fd) { gStatusFd = fd; }

int statusPipe() { return gStatusFd; }

void sendStatus(const std::string& line) {
  std::size_t done = 0;
  while (gStatusFd >= 0 && done < line.size()) {
    ssize_t put = ::write(gStatusFd, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    // A write may take only part of the line; the next round sends the rest.
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace tk
