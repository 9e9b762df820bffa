/*
 * Starts a child with posix_spawn and follows it by process id and, where the system gives one, by
 * a descriptor that turns readable at its end. A successful start() sets both; reap() and leave()
 * clear them through forget(), so a process id is not waited for twice. ended() only looks, which
 * keeps the exit status for a later reap(). A child that is still running when its object is
 * reused or destroyed is handed to the signal code for reaping.
 */
#include "destinations/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/signals.h"

extern char** environ;

namespace tk {
namespace {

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

std::vector<char*> pointers(const std::vector<std::string>& words) {
  std::vector<char*> list;
  // These point into `words`, which must stay alive and unchanged until the spawn has returned.
  for (const std::string& word : words) list.push_back(const_cast<char*>(word.c_str()));
  list.push_back(nullptr);
  return list;
}

void setSignals(posix_spawnattr_t& attr, bool apart) {
  sigset_t defaults;
  sigemptyset(&defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (apart) {
    // Its own process group, so that the terminal's signals reach the
    // program alone, which ends the child itself.
    sigfillset(&defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
  } else {
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, flags);
}

}  // namespace

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    leave();
    pid_ = other.pid_;
    endFd_ = other.endFd_;
    other.pid_ = -1;
    other.endFd_ = -1;
  }
  return *this;
}

int ChildProcess::start(const Plan& plan) {
  leave();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these actions out in the order they are added, so its standard output and
  // error are replaced only after the plan's descriptors are in place.
  for (auto [ours, theirs] : plan.descriptors) {
    posix_spawn_file_actions_adddup2(&actions, ours, theirs);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (plan.errors >= 0) {
    posix_spawn_file_actions_adddup2(&actions, plan.errors, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  setSignals(attr, plan.apart);
  std::vector<char*> argv = pointers(plan.argv);
  std::vector<char*> env;
  if (plan.environment != nullptr) env = pointers(*plan.environment);
  pid_t pid = -1;
  int err = posix_spawn(&pid, plan.program.c_str(), &actions, &attr, argv.data(),
                        plan.environment != nullptr ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return err;
  pid_ = pid;
  endFd_ = endDescriptor(pid_);
  return 0;
}

bool ChildProcess::ended() const {
  if (pid_ < 0) return true;
  siginfo_t info{};
  // WNOWAIT leaves the ended child for reap() to collect. With WNOHANG, a child still running also
  // gives 0, but si_pid stays 0 and so differs from pid_.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // An error such as ECHILD means there is no child left to wait for, which counts as ended.
    if (errno != EINTR) return true;
  }
  return info.si_pid == pid_;
}

int ChildProcess::reap() noexcept {
  if (pid_ < 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  forget();
  return status;
}

void ChildProcess::signal(int sig) const noexcept {
  if (pid_ >= 0) ::kill(pid_, sig);
}

bool ChildProcess::waitForEnd(int ms) const noexcept {
  // Bounded by poll's own timeouts, in steps where there is no end
  // descriptor; a signal cuts a step short.
  constexpr int kStepMs = 10;
  // With a descriptor there is one poll for the whole time. Without one, 25 ms takes three polls,
  // at 25, 15 and 5 left, then a last look before giving up.
  for (int left = ms; !ended(); left -= kStepMs) {
    if (left <= 0) return false;
    struct pollfd end = {endFd_, POLLIN, 0};
    ::poll(&end, endFd_ >= 0 ? 1 : 0, endFd_ >= 0 ? left : kStepMs);
    if (endFd_ >= 0) return ended();
  }
  return true;
}

void ChildProcess::leave() noexcept {
  if (pid_ < 0) return;
  if (ended()) {
    reap();
    return;
  }
  // Hand the process over before forget() drops its id, or nobody could reap it.
  reapWhenEnded(pid_);
  forget();
}

void ChildProcess::forget() noexcept {
  pid_ = -1;
  closeFd(endFd_);
}

}  // namespace tk
