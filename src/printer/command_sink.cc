#include "printer/command_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "instructions/failure.h"

extern char** environ;

namespace tk {

void CommandSink::open(const std::string& title) {
  abandon();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    fail(errorCodeFromErrno(errno), Location::kPrinterOpen, std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  // The command's output must not land on the program's screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The command gets the default SIGPIPE the program itself ignores.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  // The command may use the title, as in |lp -t "$THORNKEEPER_TITLE".
  ::setenv("THORNKEEPER_TITLE", title.c_str(), 1);
  const char* argv[] = {"/bin/sh", "-c", command_.c_str(), nullptr};
  int err = posix_spawn(&pid_, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[0]);
  if (err != 0) {
    ::close(pipeFds[1]);
    pid_ = -1;
    fail(errorCodeFromErrno(err), Location::kPrinterOpen, command_ + ": " + std::strerror(err));
  }
  fd_ = pipeFds[1];
}

void CommandSink::write(const char* data, std::size_t size) {
  while (size > 0) {
    if (gPrinterInterrupt) {
      fail(ErrorCode::kTerminalGone, Location::kPrinterWrite, command_ + ": given up at the end");
    }
    ssize_t done = ::write(fd_, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      int err = errno;
      finish();
      fail(errorCodeFromErrno(err), Location::kPrinterWrite,
           command_ + ": stopped taking the printout");
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

int CommandSink::finish() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ < 0) return 0;
  int status = 0;
  // Ending, the program does not wait: the command goes on by itself with
  // what it was sent.
  int flags = gPrinterInterrupt ? WNOHANG : 0;
  while (::waitpid(pid_, &status, flags) < 0 && errno == EINTR && !gPrinterInterrupt) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void CommandSink::close() {
  int status = finish();
  if (status != 0) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterClose,
         command_ + ": exited with status " + std::to_string(status));
  }
}

void CommandSink::abandon() noexcept { finish(); }

}  // namespace tk
