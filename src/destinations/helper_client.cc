#include "destinations/helper_client.h"

#include <algorithm>

#include "destinations/process_end.h"

namespace tk {

void HelperClient::heard(std::string_view bytes, std::int64_t now) {
  lifeAt_ = now;
  if (!running() || failure_) return;
  if (!reader_.feed(bytes)) {
    failWith(ErrorCode::kDeviceFault,
             "sent more than " + std::to_string(kMostStatusBytes / 1024) + " KiB of messages");
    return;
  }
  while (std::optional<std::string> line = reader_.nextLine()) {
    if (!running()) return;
    take(*line);
  }
}

void HelperClient::take(const std::string& line) {
  StatusEvent event = parseStatusLine(line);
  bool greeting = event.kind == StatusKind::kHello;
  if (event.kind == StatusKind::kBad || greeting != (phase_ == Phase::kStarting)) {
    failWith(ErrorCode::kDeviceFault, "sent what it should not: \"" + line.substr(0, 80) + "\"");
    return;
  }
  switch (event.kind) {
    case StatusKind::kHello:
      phase_ = Phase::kOpening;
      if (event.number != kHelperProtocolVersion) {
        failWith(ErrorCode::kDeviceFault,
                 "speaks version " + std::to_string(event.number) + " of its messages; this " +
                     "program speaks version " + std::to_string(kHelperProtocolVersion));
      }
      break;
    case StatusKind::kReady:
      if (phase_ == Phase::kOpening) {
        phase_ = sentBeforeReady_ ? Phase::kFinishing : Phase::kPrinting;
      }
      waitingFor_.clear();
      break;
    case StatusKind::kJob:
      jobId_ = event.number;
      jobPlace_ = event.text;
      break;
    case StatusKind::kWait:
      waitingFor_ = event.text;
      break;
    case StatusKind::kDone:
      if (phase_ == Phase::kFinishing || sentBeforeReady_) {
        phase_ = Phase::kDone;
        doneAt_ = lifeAt_;
      } else {
        failWith(ErrorCode::kDeviceFault,
                 "said the printout was done before it had taken all of it");
      }
      break;
    case StatusKind::kFail:
      // The first cause is the one: what follows comes of it.
      if (!failure_) failure_ = Failure{event.code, event.location, event.text};
      break;
    case StatusKind::kNote:
      if (notes_.size() < kMostNotes) notes_.push_back(event.text);
      break;
    case StatusKind::kBad:
      break;
  }
}

void HelperClient::took(std::size_t bytes, bool all, std::int64_t now) {
  if (bytes > 0 || all) lifeAt_ = now;
}

void HelperClient::allSent() {
  if (phase_ == Phase::kPrinting) {
    phase_ = Phase::kFinishing;
  } else if (phase_ < Phase::kPrinting) {
    sentBeforeReady_ = true;
  }
}

void HelperClient::stop(std::int64_t now) {
  if (!stoppedAt_) stoppedAt_ = now;
}

void HelperClient::ended(int status) {
  if (running() && !failure_) {
    failWith(ErrorCode::kDeviceFault, processEnd(status) + " before the printout was done");
  }
  phase_ = Phase::kEnded;
}

HelperClient::Action HelperClient::tick(std::int64_t now) {
  if (running() && !failure_) {
    if (std::optional<std::int64_t> grace = graceEnd(); grace && now >= *grace) {
      phase_ = Phase::kCancelling;
      cancelledAt_ = now;
      return Action::kCancel;
    }
    if (now >= lifeAt_ + timings_.silence) {
      // Never heard of again: it cannot be waited for any longer.
      failWith(ErrorCode::kDeviceTimeout,
               "said nothing for " + std::to_string(timings_.silence / 1000) +
                   " s while it waited for " + (waitingFor_.empty() ? quietWait_ : waitingFor_));
      phase_ = Phase::kKilled;
      return Action::kKill;
    }
  }
  if (phase_ == Phase::kDone && now >= doneAt_ + timings_.abandon) {
    // The printout is complete; a helper that does not end after saying so
    // would hold the program for nothing.
    phase_ = Phase::kKilled;
    return Action::kKill;
  }
  if (phase_ == Phase::kCancelling && now >= cancelledAt_ + timings_.cancel) {
    phase_ = Phase::kKilled;
    return Action::kKill;
  }
  return Action::kNone;
}

std::optional<std::int64_t> HelperClient::deadline() const {
  if (phase_ == Phase::kCancelling) return cancelledAt_ + timings_.cancel;
  if (phase_ == Phase::kDone) return doneAt_ + timings_.abandon;
  if (!running() || failure_) return std::nullopt;
  std::int64_t silent = lifeAt_ + timings_.silence;
  std::optional<std::int64_t> grace = graceEnd();
  return grace ? std::min(*grace, silent) : silent;
}

std::optional<std::int64_t> HelperClient::graceEnd() const {
  if (!stoppedAt_) return std::nullopt;
  // A queue or printer has the grace to take the rest and finish.
  if (!pdf_) return *stoppedAt_ + timings_.stopGrace;
  // A PDF is made whole as long as it takes the printout: only one that
  // takes nothing for the grace is given up.
  if (phase_ == Phase::kFinishing || sentBeforeReady_) return std::nullopt;
  return std::max(*stoppedAt_, lifeAt_) + timings_.stopGrace;
}

bool HelperClient::leftToFinish(bool programEnding) const {
  if (phase_ == Phase::kDone) return true;
  // A PDF begun that has the whole printout is made whole, however long its
  // end takes, as after a stop; one not begun (a FIFO nobody opens) is not.
  if (pdf_) return !programEnding && phase_ == Phase::kFinishing;
  return !programEnding && !stoppedAt_ && phase_ < Phase::kFinishing;
}

void HelperClient::failWith(ErrorCode code, const std::string& why) {
  if (!failure_) failure_ = Failure{code, location(), "the print helper " + why};
}

Location HelperClient::location() const {
  switch (phase_) {
    case Phase::kStarting:
    case Phase::kOpening:
      return Location::kPrinterOpen;
    case Phase::kPrinting:
      return Location::kPrinterWrite;
    default:
      return Location::kPrinterClose;
  }
}

}  // namespace tk
