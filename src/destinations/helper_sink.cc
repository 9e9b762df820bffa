#include "destinations/helper_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/monotonic_clock.h"
#include "base/signals.h"
#include "destinations/child_process.h"
#include "destinations/process_end.h"
#include "printer/destination_kind.h"

extern char** environ;

namespace tk {
namespace {

// The helper's end of the status pipe, as it is told on its command line.
constexpr int kHelperStatusFd = 3;

}  // namespace

HelperSink::HelperSink(std::string helper, std::string destination, PrintOptions options,
                       HelperTimings timings)
    : helper_(std::move(helper)),
      destination_(std::move(destination)),
      options_(std::move(options)),
      timings_(timings),
      pdf_(destinationKind(destination_) == DestinationKind::kPdf) {}

std::int64_t HelperSink::now() const { return monotonicMs(); }

bool HelperSink::tryOpen(const std::string& title, int widestLine) {
  abandon();
  widestLine_ = widestLine;
  spawn(title);
  return true;
}

void HelperSink::spawn(const std::string& title) {
  int data[2];
  int status[2];
  if (::pipe2(data, O_CLOEXEC) != 0) {
    fail(errorCodeFromErrno(errno), Location::kPrinterOpen, std::strerror(errno));
  }
  if (::pipe2(status, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(data[0]);
    ::close(data[1]);
    fail(errorCodeFromErrno(err), Location::kPrinterOpen, std::strerror(err));
  }
  HelperJob job{destination_, title, options_, pdf_ ? widestLine_ : 0, kHelperStatusFd};
  job.parentPid = ::getpid();
  std::vector<std::string> words = helperArguments(job);
  words.insert(words.begin(), helper_);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, data[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, status[1], kHelperStatusFd);
  // Nothing the libraries in the helper say may land on the screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Every signal at its default and none blocked; a process group of its
  // own, so that the terminal's signals reach the program alone, which
  // ends the helper itself.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  int err = posix_spawn(&pid_, helper_.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(data[0]);
  ::close(status[1]);
  data_ = data[1];
  status_ = status[0];
  if (err != 0) {
    pid_ = -1;
    release();
    fail(errorCodeFromErrno(err), Location::kPrinterOpen,
         "the print helper " + helper_ + " cannot be started: " + std::strerror(err));
  }
  setNonBlocking(data_);
  setNonBlocking(status_);
  endFd_ = endDescriptor(pid_);
  heardAt_ = now();
}

void HelperSink::hear() noexcept {
  char buffer[4096];
  while (status_ >= 0) {
    ssize_t got = ::read(status_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // nothing more for now
    if (got == 0) {
      closeFd(status_);  // the helper has closed it: it is ending
      return;
    }
    heardAt_ = now();
    if (!reader_.feed({buffer, static_cast<std::size_t>(got)})) {
      failWith(ErrorCode::kDeviceFault,
               "sent more than " + std::to_string(kMostStatusBytes / 1024) + " KiB of messages");
      closeFd(status_);
      return;
    }
    while (std::optional<std::string> line = reader_.nextLine()) take(*line);
  }
}

void HelperSink::take(const std::string& line) noexcept {
  StatusEvent event = parseStatusLine(line);
  if (event.kind == StatusKind::kBad || greeted_ != (event.kind != StatusKind::kHello)) {
    failWith(ErrorCode::kDeviceFault, "sent what it should not: \"" + line.substr(0, 80) + "\"");
    return;
  }
  switch (event.kind) {
    case StatusKind::kHello:
      greeted_ = true;
      if (event.number != kHelperProtocolVersion) {
        failWith(ErrorCode::kDeviceFault,
                 "speaks version " + std::to_string(event.number) + " of its messages; this " +
                     "program speaks version " + std::to_string(kHelperProtocolVersion));
      }
      break;
    case StatusKind::kReady:
      ready_ = true;
      waitingFor_.clear();
      break;
    case StatusKind::kJob:
      jobId_ = event.number;
      break;
    case StatusKind::kWait:
      waitingFor_ = event.text;
      break;
    case StatusKind::kDone:
      done_ = true;
      break;
    case StatusKind::kFail:
      if (!failure_) failure_ = Failure{event.code, event.location, event.text};
      break;
    case StatusKind::kNote:
    case StatusKind::kBad:
      break;
  }
}

// A failure of the helper itself (not of the printout it reports): where
// the printout had got to is its location.
void HelperSink::failWith(ErrorCode code, const std::string& why) noexcept {
  if (!failure_) failure_ = Failure{code, phase(), "the print helper " + why};
}

Location HelperSink::phase() const {
  if (!ready_) return Location::kPrinterOpen;
  return closing_ ? Location::kPrinterClose : Location::kPrinterWrite;
}

bool HelperSink::ended() noexcept {
  if (pid_ < 0) return true;
  if (exitStatus_ >= 0) return true;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;
  }
  if (info.si_pid != pid_) return false;
  reap();
  // What it said before it ended is all there is.
  hear();
  if (!done_ && !failure_ && !cut_) {
    failWith(ErrorCode::kDeviceFault, processEnd(exitStatus_) + " before the printout was done");
  }
  return true;
}

void HelperSink::reap() noexcept {
  if (pid_ < 0 || exitStatus_ >= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exitStatus_ = status;
}

void HelperSink::checkSilence() noexcept {
  if (pdf_ || stopped_ || failure_ || now() - heardAt_ < timings_.silence) return;
  // Never heard of again: it cannot be waited for any longer.
  signal(SIGKILL);
  std::string waited = waitingFor_.empty() ? silentOne() + " to answer" : waitingFor_;
  failWith(ErrorCode::kDeviceTimeout, "said nothing for " +
                                          std::to_string(timings_.silence / 1000) +
                                          " s while it waited for " + waited);
}

std::string HelperSink::silentOne() const {
  if (destinationKind(destination_) == DestinationKind::kPrinterUri) {
    return "the printer at " + destination_;
  }
  return destination_.empty() ? "the print service" : "the print queue \"" + destination_ + "\"";
}

void HelperSink::throwIfFailed() {
  if (!failure_) return;
  Failure failure = *failure_;
  abandon();
  throw failure;
}

std::size_t HelperSink::writeSome(const char* data, std::size_t size) {
  hear();
  ended();
  checkSilence();
  throwIfFailed();
  if (cut_) return size;
  std::size_t done = 0;
  while (done < size && data_ >= 0) {
    ssize_t put = ::write(data_, data + done, size - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      heardAt_ = now();
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) {
      // The helper no longer reads: it has ended or is ending, and says why.
      closeFd(data_);
    }
    break;
  }
  if (done < size && graceOver()) {
    cut_ = true;
    return size;
  }
  return done;
}

bool HelperSink::graceOver() const {
  return stopped_ && !pdf_ && now() - stoppedAt_ >= timings_.stopGrace;
}

bool HelperSink::tryClose() {
  if (pid_ < 0) return true;
  // The end of its input tells the helper that the printout is complete.
  closing_ = true;
  closeFd(data_);
  hear();
  if (cut_ || graceOver()) {
    cut_ = true;
    if (!giveUp()) return false;
    release();
    return true;
  }
  if (ended()) {
    throwIfFailed();
    release();
    return true;
  }
  checkSilence();
  throwIfFailed();
  return false;
}

bool HelperSink::giveUp() noexcept {
  if (ended()) return true;
  if (cancelledAt_ < 0) {
    signal(SIGTERM);
    cancelledAt_ = now();
  } else if (now() - cancelledAt_ >= timings_.cancel) {
    signal(SIGKILL);
  }
  return ended();
}

WaitSet HelperSink::waitSet() const {
  WaitSet set;
  if (!cut_) set.output(data_);
  set.input(status_);
  int retry = endFd_ >= 0 ? -1 : kRetryMs;
  set.input(endFd_);
  // The next deadline wakes the wait too.
  std::int64_t at = now();
  std::int64_t next = -1;
  auto consider = [&](std::int64_t deadline) {
    if (next < 0 || deadline < next) next = deadline;
  };
  if (stopped_ && !pdf_) consider(stoppedAt_ + timings_.stopGrace);
  if (cancelledAt_ >= 0) consider(cancelledAt_ + timings_.cancel);
  if (!pdf_ && !stopped_) consider(heardAt_ + timings_.silence);
  if (next >= 0) {
    int ms = static_cast<int>(std::clamp<std::int64_t>(next - at + 1, 1, 60000));
    retry = retry < 0 ? ms : std::min(retry, ms);
  }
  if (retry >= 0) set.retryAfter(retry);
  waitText_ = !waitingFor_.empty() ? waitingFor_
              : pdf_               ? "the PDF document " + destination_ + " to be made"
                                   : silentOne() + " to answer";
  set.about(waitText_.c_str());
  return set;
}

void HelperSink::releaseReserve() {
  if (stopped_) return;
  stopped_ = true;
  stoppedAt_ = now();
}

bool HelperSink::waitForEnd(int ms) noexcept {
  std::int64_t deadline = now() + ms;
  while (!ended()) {
    std::int64_t left = deadline - now();
    if (left <= 0) return false;
    struct pollfd fds[2] = {{endFd_, POLLIN, 0}, {status_, POLLIN, 0}};
    int wait = endFd_ >= 0 ? static_cast<int>(left) : std::min<int>(static_cast<int>(left), 10);
    ::poll(fds, 2, wait);
    hear();
  }
  return true;
}

void HelperSink::signal(int sig) noexcept {
  if (pid_ >= 0 && exitStatus_ < 0) ::kill(pid_, sig);
}

void HelperSink::abandon() noexcept {
  if (pid_ >= 0) {
    // A queue keeps what it was sent, unless the program is ending; a PDF
    // half made is dropped.
    bool finish = !pdf_ && endingSignal() == 0 && !cut_;
    closeFd(data_);
    if (!(finish && waitForEnd(timings_.abandon))) {
      signal(SIGTERM);
      if (!waitForEnd(timings_.abandon)) signal(SIGKILL);
    }
    reap();
  }
  release();
}

void HelperSink::release() noexcept {
  closeFd(data_);
  closeFd(status_);
  closeFd(endFd_);
  pid_ = -1;
  exitStatus_ = -1;
  reader_ = StatusReader();
  greeted_ = ready_ = done_ = closing_ = stopped_ = cut_ = false;
  failure_.reset();
  waitingFor_.clear();
  jobId_ = 0;
  cancelledAt_ = -1;
}

}  // namespace tk
