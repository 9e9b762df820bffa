// What the program knows of one run of the print helper, and what it must
// do about it: a small state machine fed with what the helper says, the
// bytes it takes, its end and the time, and asked what comes next. Pure: no
// descriptors, no clock of its own (every call is told the time), so that
// each deadline can be tested at its edge.
#ifndef THORNKEEPER_DESTINATIONS_HELPER_CLIENT_H_
#define THORNKEEPER_DESTINATIONS_HELPER_CLIENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "printer/helper_protocol.h"

namespace tk {

class HelperClient {
 public:
  enum class Phase {
    kStarting,    // started; it has not greeted yet
    kOpening,     // greeted; the destination is not open yet
    kPrinting,    // ready: the destination takes the printout
    kFinishing,   // the whole printout is in; its end is waited for
    kDone,        // it said that the printout is complete; its end is waited for
    kCancelling,  // given up after a stop: told to cancel (SIGTERM)
    kKilled,      // killed (SIGKILL), hung or slow to end after done; its end is waited for
    kEnded,       // it has ended
  };
  // What the program must do to the helper now.
  enum class Action { kNone, kCancel, kKill };

  // A run that starts at `now`; `pdf` for a PDF file, which is finished
  // whole after a stop as long as it takes the printout. `quietWait` is
  // what the helper waits for while it has said nothing of it ("the print
  // queue "raw" to answer").
  HelperClient(HelperTimings timings, bool pdf, std::int64_t now, std::string quietWait)
      : timings_(timings), pdf_(pdf), lifeAt_(now), quietWait_(std::move(quietWait)) {}

  // Bytes from the status pipe. Every one is a sign of life.
  void heard(std::string_view bytes, std::int64_t now);
  // The helper took `bytes` of the printout; `all` when it took all it was
  // offered, so that nobody waits for it.
  void took(std::size_t bytes, bool all, std::int64_t now);
  // The whole printout is in: its input is closed.
  void allSent();
  // The user stopped.
  void stop(std::int64_t now);
  // It has ended with wait status `status`, after all it said was heard.
  void ended(int status);
  // What is due at `now`: a deadline passed is acted on once.
  Action tick(std::int64_t now);
  // When tick() next acts, if nothing else happens; none when no deadline
  // runs.
  std::optional<std::int64_t> deadline() const;

  Phase phase() const { return phase_; }
  // The printout's failure, its first cause.
  const std::optional<Failure>& failure() const { return failure_; }
  // True once the rest of the printout is dropped: it is given up on.
  bool dropping() const { return phase_ == Phase::kCancelling || phase_ == Phase::kKilled; }
  // Ended, with the printout complete or given up after a stop.
  bool finished() const { return phase_ == Phase::kEnded && !failure_; }
  // The job's number at the queue or printer; 0 until the helper tells it.
  int jobId() const { return jobId_; }
  // Where the job is: the queue's name or the printer's address, as the
  // helper told it (the default queue by its name); empty until then.
  const std::string& jobPlace() const { return jobPlace_; }
  // Whether a run abandoned now is left to finish what it was sent: a
  // printout that the program's own failure cut short goes on to a queue
  // or printer as far as it came; after a stop, a wait for its end given
  // up, a signal that ends the program, or for a PDF not yet in whole, the
  // helper is told to cancel. One that said done ends by itself, and so
  // does a PDF begun that has the whole printout.
  bool leftToFinish(bool programEnding) const;
  // What the helper remarked that fails nothing (a paper setting passed
  // over, a queue that holds the job), at most kMostNotes, in its order.
  const std::vector<std::string>& notes() const { return notes_; }
  static constexpr std::size_t kMostNotes = 8;
  // What the helper last said it waits for; empty when it said nothing.
  const std::string& waitingFor() const { return waitingFor_; }

 private:
  void take(const std::string& line);
  // A failure of the helper itself, at the step the printout had reached.
  void failWith(ErrorCode code, const std::string& why);
  Location location() const;
  bool running() const { return phase_ < Phase::kDone; }
  std::optional<std::int64_t> graceEnd() const;

  HelperTimings timings_;
  bool pdf_;
  Phase phase_ = Phase::kStarting;
  // The printout went in whole before the destination opened.
  bool sentBeforeReady_ = false;
  std::int64_t lifeAt_;  // its last word, or the last bytes it took
  std::string quietWait_;
  std::optional<std::int64_t> stoppedAt_;
  std::int64_t cancelledAt_ = 0;
  std::int64_t doneAt_ = 0;  // when it said done
  StatusReader reader_;
  std::optional<Failure> failure_;
  std::string waitingFor_;
  int jobId_ = 0;
  std::string jobPlace_;
  std::vector<std::string> notes_;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_HELPER_CLIENT_H_
