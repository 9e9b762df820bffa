#include "destinations/command_sink.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "destinations/child_process.h"
#include "destinations/process_end.h"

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

// Where the command's standard error goes: a file in memory, which never
// makes the command wait or fail, and which the program reads only when the
// command has failed. Written at its end, so that it can be cut short while
// the command writes on. -1 when there is none to be had.
int errorFile() {
  int fd = ::memfd_create("thornkeeper-printer-errors", MFD_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

// The last `limit` bytes of `fd`, without the line ends at their end.
std::string tailOf(int fd, std::size_t limit) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  auto size = static_cast<std::size_t>(st.st_size);
  std::size_t from = size > limit ? size - limit : 0;
  std::string text(size - from, '\0');
  ssize_t got = ::pread(fd, text.data(), text.size(), static_cast<off_t>(from));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Keeps the file of a command that writes much on its standard error from
// growing without end: past a limit, only its last part is kept.
void trimErrors(int fd) {
  constexpr std::size_t kMostKept = 64 * 1024;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) <= kMostKept) {
    return;
  }
  std::string tail = tailOf(fd, CommandSink::kErrorTail);
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t ignored = ::write(fd, tail.data(), tail.size());
  }
}

}  // namespace

bool CommandSink::tryOpen(const std::string& title, int) {
  abandon();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    fail(errorCodeFromErrno(errno), Location::kPrinterOpen, std::strerror(errno));
  }
  said_ = errorFile();
  // The command may use the title, as in |lp -t "$THORNKEEPER_TITLE"; it
  // goes into the command's environment only, never into the program's.
  std::vector<std::string> env = commandEnvironment(title);
  ChildProcess::Plan plan;
  plan.program = "/bin/sh";
  plan.argv = {"/bin/sh", "-c", command_};
  plan.environment = &env;
  plan.descriptors = {{pipeFds[0], STDIN_FILENO}};
  // The command's messages are kept for a failure, never shown.
  plan.errors = said_;
  int err = child_.start(plan);
  input_ = pipeFds[1];
  unread_ = pipeFds[0];
  if (err != 0) {
    release();
    fail(errorCodeFromErrno(err), Location::kPrinterOpen, command_ + ": " + std::strerror(err));
  }
  // A small pipe: what it holds is what the command still gets after a stop.
  setNonBlocking(input_);
  ::fcntl(input_, F_SETPIPE_SZ, kStallingPipeSize);
  pipe_.reset(input_);
  return true;
}

std::size_t CommandSink::writeSome(const char* data, std::size_t size) {
  if (++writes_ % 64 == 0) trimErrors(said_);
  std::size_t done = 0;
  while (done < size) {
    std::size_t room = pipe_.allow(size - done);
    ssize_t put = room > 0 ? ::write(input_, data + done, room) : 0;
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      pipe_.wrote(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) {
      int err = errno;
      failRun(errorCodeFromErrno(err), Location::kPrinterWrite,
              std::string("stopped taking the printout: ") + std::strerror(err));
    }
    // The pipe is full, and a command that has ended never empties it.
    if (child_.ended()) {
      const int status = reap();
      std::string how = "ended";
      if (WIFSIGNALED(status)) {
        how = processEnd(status);
      } else if (status != 0) {
        how += " with status " + std::to_string(WEXITSTATUS(status));
      }
      failRun(ErrorCode::kDeviceFault, Location::kPrinterWrite,
              how + " before it had read the whole printout");
    }
    break;
  }
  return done;
}

bool CommandSink::tryClose() {
  trimErrors(said_);
  // The end of the input tells the command that the printout is complete.
  closeFd(input_);
  if (!child_.ended()) return false;
  int status = reap();
  if (std::size_t left = unread()) {
    failRun(ErrorCode::kDeviceFault, Location::kPrinterClose,
            "ended without reading the last " + std::to_string(left) + " bytes of the printout");
  }
  if (status != 0) failRun(ErrorCode::kDeviceFault, Location::kPrinterClose, processEnd(status));
  release();
  return true;
}

WaitSet CommandSink::waitSet() const {
  WaitSet set;
  waitText_ = "the command \"" + command_ + (input_ >= 0 ? "\" to read the printout" : "\" to end");
  set.about(waitText_.c_str());
  set.output(input_);
  if (child_.endFd() >= 0) {
    set.input(child_.endFd());
  } else {
    set.retryAfter(kRetryMs);
  }
  return set;
}

int CommandSink::reap() noexcept {
  const int status = child_.reap();
  // No child to wait for: an end nobody saw, told as status 255.
  return status < 0 ? W_EXITCODE(255, 0) : status;
}

std::size_t CommandSink::unread() const {
  int count = 0;
  if (unread_ < 0 || ::ioctl(unread_, FIONREAD, &count) != 0) return 0;
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void CommandSink::failRun(ErrorCode code, Location location, const std::string& what) {
  std::string detail = command_ + ": " + what;
  if (std::string said = tailOf(said_, kErrorTail); !said.empty()) detail += "\n" + said;
  abandon();
  fail(code, location, detail);
}

void CommandSink::abandon() noexcept {
  // It goes on by itself with what it was sent.
  child_.leave();
  release();
}

void CommandSink::release() noexcept {
  closeFd(input_);
  closeFd(unread_);
  closeFd(said_);
}

}  // namespace tk
