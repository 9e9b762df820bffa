#include "destinations/helper_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/signals.h"
#include "printer/destination_kind.h"

namespace tk {
namespace {

// The helper's end of the status pipe, as it is told on its command line.
constexpr int kHelperStatusFd = 3;

}  // namespace

HelperSink::HelperSink(std::string helper, std::string destination, PrintOptions options,
                       HelperTimings timings, Clock clock)
    : helper_(std::move(helper)),
      destination_(std::move(destination)),
      options_(std::move(options)),
      timings_(timings),
      clock_(std::move(clock)),
      pdf_(destinationKind(destination_) == DestinationKind::kPdf) {}

HelperSink::~HelperSink() {
  abandon();
  settleLeft();
}

bool HelperSink::tryOpen(const std::string& title, int widestLine) {
  abandon();
  widestLine_ = widestLine;
  // One that is still at the last printout goes on with it by itself.
  left_.leave();
  closeFd(leftStatus_);
  jobId_ = 0;
  jobPlace_.clear();
  notes_.clear();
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
  ChildProcess::Plan plan;
  plan.program = helper_;
  plan.argv = helperArguments(job);
  plan.argv.insert(plan.argv.begin(), helper_);
  plan.descriptors = {{data[0], STDIN_FILENO}, {status[1], kHelperStatusFd}};
  plan.apart = true;
  int err = child_.start(plan);
  ::close(data[0]);
  ::close(status[1]);
  data_ = data[1];
  status_ = status[0];
  if (err != 0) {
    release();
    // Missing, not runnable or no program: the helper fails, as any other
    // fault of the helper, not the printer's file.
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "the print helper " + helper_ + " cannot be started: " + std::strerror(err));
  }
  setNonBlocking(data_);
  setNonBlocking(status_);
  client_.emplace(timings_, pdf_, clock_(), quietWait());
}

void HelperSink::update() noexcept {
  if (!client_) return;
  std::int64_t now = clock_();
  hear(now);
  if (child_.running() && child_.ended()) {
    // What it said before it ended is all there is.
    hear(now);
    client_->ended(child_.reap());
  }
  act(client_->tick(now));
  jobId_ = client_->jobId();
  jobPlace_ = client_->jobPlace();
  notes_ = client_->notes();
}

void HelperSink::hear(std::int64_t now) noexcept {
  char buffer[4096];
  while (status_ >= 0 && !client_->failure()) {
    ssize_t got = ::read(status_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // nothing more for now
    if (got == 0) {
      closeFd(status_);  // the helper has closed it: it is ending
      return;
    }
    client_->heard({buffer, static_cast<std::size_t>(got)}, now);
  }
}

void HelperSink::act(HelperClient::Action action) noexcept {
  if (action == HelperClient::Action::kCancel) child_.signal(SIGTERM);
  if (action == HelperClient::Action::kKill) child_.signal(SIGKILL);
}

void HelperSink::throwIfFailed() {
  if (!client_ || !client_->failure()) return;
  Failure failure = *client_->failure();
  abandon();
  throw failure;
}

std::size_t HelperSink::writeSome(const char* data, std::size_t size) {
  update();
  throwIfFailed();
  // Given up after a stop: the rest is dropped.
  if (!client_ || client_->dropping() || client_->finished()) return size;
  std::size_t done = put(data, size);
  client_->took(done, done == size, clock_());
  act(client_->tick(clock_()));
  throwIfFailed();
  return client_->dropping() ? size : done;
}

std::size_t HelperSink::put(const char* data, std::size_t size) noexcept {
  std::size_t done = 0;
  while (done < size && data_ >= 0) {
    ssize_t put = ::write(data_, data + done, size - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) {
      // The helper no longer reads: it has ended or is ending, and says why.
      closeFd(data_);
    }
    break;
  }
  return done;
}

bool HelperSink::tryClose() {
  if (!client_) return true;
  // The end of its input tells the helper that the printout is complete.
  closeFd(data_);
  client_->allSent();
  update();
  throwIfFailed();
  if (!client_->finished()) return false;
  release();
  return true;
}

WaitSet HelperSink::waitSet() const {
  WaitSet set;
  if (!client_) return set;
  if (!client_->dropping()) set.output(data_);
  set.input(status_);
  set.input(child_.endFd());
  int retry = child_.running() && child_.endFd() < 0 ? kRetryMs : -1;
  // The next deadline wakes the wait too.
  if (std::optional<std::int64_t> next = client_->deadline()) {
    int ms = static_cast<int>(std::clamp<std::int64_t>(*next - clock_(), 1, 60000));
    retry = retry < 0 ? ms : std::min(retry, ms);
  }
  if (retry >= 0) set.retryAfter(retry);
  waitText_ = client_->waitingFor().empty() ? quietWait() : client_->waitingFor();
  set.about(waitText_.c_str());
  return set;
}

std::string HelperSink::quietWait() const {
  if (pdf_) return "the PDF document " + destination_ + " to be made";
  if (destinationKind(destination_) == DestinationKind::kPrinterUri) {
    return "the printer at " + destination_ + " to answer";
  }
  return (destination_.empty() ? "the print service" : "the print queue \"" + destination_ + "\"") +
         " to answer";
}

void HelperSink::releaseReserve() {
  if (client_) client_->stop(clock_());
}

void HelperSink::abandon() noexcept {
  if (child_.running()) {
    closeFd(data_);
    bool finish = client_ && client_->leftToFinish(endingSignal() != 0);
    if (!finish) child_.signal(SIGTERM);
    left_ = std::move(child_);
    leftToFinish_ = finish;
    // Kept open, so that what it still says is no broken pipe.
    closeFd(leftStatus_);
    std::swap(leftStatus_, status_);
  }
  release();
}

void HelperSink::settleLeft() noexcept {
  if (!left_.running()) {
    closeFd(leftStatus_);
    return;
  }
  if (!(leftToFinish_ && left_.waitForEnd(timings_.abandon))) {
    left_.signal(SIGTERM);
    if (!left_.waitForEnd(timings_.cancel)) {
      left_.signal(SIGKILL);
      left_.waitForEnd(timings_.cancel);
    }
  }
  left_.leave();
  closeFd(leftStatus_);
}

void HelperSink::release() noexcept {
  closeFd(data_);
  closeFd(status_);
  client_.reset();
}

}  // namespace tk
