// A printer destination served by the print helper (thornkeeper-print): a
// print queue, a network printer or a PDF file. One run of the helper per
// printout: the printout goes into its standard input through a pipe that
// is never waited on, and what becomes of it comes back as status lines
// (printer/helper_protocol.h) on a second pipe, both watched in the
// program's one wait. So nothing the print service, a printer or the PDF
// library does can hold the program: a helper that fails says so and its
// failure is the printout's, with its code and location; one that dies,
// floods or stays silent is a printer failure all the same; and after a
// stop, a destination that takes nothing is given up on within a second or
// so (the helper cancels the job, and is killed if it does not end). What
// the run has reached and what is due is the HelperClient's to say.
#ifndef THORNKEEPER_DESTINATIONS_HELPER_SINK_H_
#define THORNKEEPER_DESTINATIONS_HELPER_SINK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/monotonic_clock.h"
#include "destinations/child_process.h"
#include "destinations/helper_client.h"
#include "printer/helper_protocol.h"
#include "printer/polled_sink.h"
#include "printer/print_options.h"
#include "printer/printer_sink.h"

namespace tk {

class HelperSink : public PrinterSink {
 public:
  // Milliseconds on a monotonic clock: the deadlines are measured on it.
  using Clock = std::function<std::int64_t()>;

  // `helper` is the helper program's path; `destination` a queue name (""
  // for the default), an ipp:// or ipps:// address or a .pdf path.
  HelperSink(std::string helper, std::string destination, PrintOptions options,
             HelperTimings timings = kHelperTimings, Clock clock = monotonicMs);
  // A helper left to finish is waited for here, at most timings.abandon,
  // then told to cancel and killed if it has not ended timings.cancel later.
  ~HelperSink() override;

  // Starts the helper; the printout's first bytes go into its pipe at
  // once, and how the destination opens is told later, with its location.
  bool tryOpen(const std::string& title, int widestLine) override;
  std::size_t writeSome(const char* data, std::size_t size) override;
  bool tryClose() override;
  WaitSet waitSet() const override;
  // The user stopped: what follows is the eject, and the grace for taking
  // it begins.
  void releaseReserve() override;
  // Ends the run and never waits. A print queue or printer is left to
  // finish what was sent (as after a failure of the program's own, such as
  // a missing file); a PDF is dropped, and after a stop or a signal every
  // job is cancelled: the helper is told to (SIGTERM).
  void abandon() noexcept override;
  // A PDF lays out its pages. A queue or printer may not answer for long,
  // and a PDF file may be a FIFO that nobody reads.
  SinkTraits traits() const override {
    return {.widestLineFirst = pdf_, .mayTakeNothingForLong = true};
  }

  // The job's number at the queue or printer, for the printout under way
  // or the last one; 0 when the helper has not told it.
  int jobId() const { return jobId_; }
  // Where that job is: the queue's name (the default one's too) or the
  // printer's address; empty when the helper has not told it.
  const std::string& jobPlace() const { return jobPlace_; }
  // What the helper remarked of the last printout (HelperClient::notes).
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void spawn(const std::string& title);
  // Takes in what the helper has said, whether it has ended and what is
  // due, without waiting.
  void update() noexcept;
  void hear(std::int64_t now) noexcept;
  void act(HelperClient::Action action) noexcept;
  // A failure the helper reported or that it is: the run is ended first.
  void throwIfFailed();
  std::size_t put(const char* data, std::size_t size) noexcept;
  // What the helper waits for while it has said nothing of it.
  std::string quietWait() const;
  // The end of a helper left to finish, waited for at most the timings.
  void settleLeft() noexcept;
  void release() noexcept;

  std::string helper_;
  std::string destination_;
  PrintOptions options_;
  HelperTimings timings_;
  Clock clock_;
  bool pdf_;
  int widestLine_ = 0;

  ChildProcess child_;
  int data_ = -1;                       // the pipe to the helper's standard input
  int status_ = -1;                     // the pipe its status lines come on
  std::optional<HelperClient> client_;  // while a run is open
  int jobId_ = 0;
  std::string jobPlace_;
  std::vector<std::string> notes_;
  mutable std::string waitText_;  // what waitSet() says is waited for
  // An abandoned helper not yet ended: finishing a queue's printout, or
  // told to cancel.
  ChildProcess left_;
  int leftStatus_ = -1;  // its status pipe
  bool leftToFinish_ = false;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_HELPER_SINK_H_
