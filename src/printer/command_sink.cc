#include "printer/command_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/signals.h"

extern char** environ;

namespace tk {
namespace {

constexpr std::string_view kTitleVariable = "THORNKEEPER_TITLE=";

// The program's environment with the printout's title in place of any
// title an earlier run was given.
std::vector<std::string> commandEnvironment(const std::string& title) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (text.substr(0, kTitleVariable.size()) != kTitleVariable) env.emplace_back(text);
  }
  env.push_back(std::string(kTitleVariable) + title);
  return env;
}

}  // namespace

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
  // The command may use the title, as in |lp -t "$THORNKEEPER_TITLE"; it
  // goes into the command's environment only, never into the program's.
  std::vector<std::string> env = commandEnvironment(title);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* argv[] = {"/bin/sh", "-c", command_.c_str(), nullptr};
  int err = posix_spawn(&pid_, "/bin/sh", &actions, &attr, const_cast<char**>(argv), envp.data());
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
    if (endingSignal() != 0) {
      fail(ErrorCode::kEndedBySignal, Location::kPrinterWrite, command_ + ": given up at the end");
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
  int flags = endingSignal() != 0 ? WNOHANG : 0;
  while (::waitpid(pid_, &status, flags) < 0 && errno == EINTR && endingSignal() == 0) {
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
