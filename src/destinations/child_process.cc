#include "destinations/child_process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tk {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Called directly: the C library's declaration of pidfd_open is not usable
// from C++ everywhere.
int endDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace tk
