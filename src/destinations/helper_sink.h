// A printer destination served by the print helper (thornkeeper-print): a
// print queue, a network printer or a PDF file. One run of the helper per
// printout: the printout goes into its standard input through a pipe that
// is never waited on, and what becomes of it comes back as status lines
// (printer/helper_protocol.h) on a second pipe, both watched in the
// program's one wait. So nothing the print service, a printer or the PDF
// library does can hold the program: a helper that fails says so and its
// failure is the printout's, with its code and location; one that dies,
// floods or stays silent is a printer failure all the same; and after a
// stop, a printer that takes nothing is given up on within a second or so
// (the helper cancels the job, and is killed if it does not end).
#ifndef THORNKEEPER_DESTINATIONS_HELPER_SINK_H_
#define THORNKEEPER_DESTINATIONS_HELPER_SINK_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/failure.h"
#include "printer/helper_protocol.h"
#include "printer/polled_sink.h"
#include "printer/print_options.h"
#include "printer/printer_sink.h"

namespace tk {

// How long the parts of a printout through the helper may take, in
// milliseconds.
struct HelperTimings {
  // After a stop, how long a print queue or printer has to take the rest
  // of what was sent and finish before the helper is told to cancel.
  int stopGrace = 400;
  // How long a helper told to cancel (SIGTERM) has before it is killed.
  int cancel = 500;
  // How long abandon() gives the helper to finish, and then to cancel.
  int abandon = 500;
  // A helper serving a queue or printer that says nothing and takes
  // nothing for this long is hung: the printout fails (error 24). The
  // helper's own deadlines for each request are shorter.
  int silence = 35000;
};

class HelperSink : public PrinterSink {
 public:
  // `helper` is the helper program's path; `destination` a queue name (""
  // for the default), an ipp:// or ipps:// address or a .pdf path.
  HelperSink(std::string helper, std::string destination, PrintOptions options,
             HelperTimings timings = {});
  ~HelperSink() override { abandon(); }

  // Starts the helper; the printout's first bytes go into its pipe at
  // once, and how the destination opens is told later, with its location.
  bool tryOpen(const std::string& title, int widestLine) override;
  std::size_t writeSome(const char* data, std::size_t size) override;
  bool tryClose() override;
  WaitSet waitSet() const override;
  // The user stopped: what follows is the eject, and the printer's grace
  // for taking it begins.
  void releaseReserve() override;
  // Ends the run. A print queue or printer gets what was sent finished (as
  // after a failure of the program's own, such as a missing file), a PDF is
  // dropped, and after a signal every job is cancelled. Waits at most
  // twice timings.abandon for the helper, then kills it.
  void abandon() noexcept override;
  // A PDF lays out its pages, and is made at the helper's own pace; a
  // queue or printer may not answer for long.
  SinkTraits traits() const override {
    return {.widestLineFirst = pdf_, .mayTakeNothingForLong = !pdf_};
  }

  // What the helper last said it waits for; empty when it said nothing.
  const std::string& waitingFor() const { return waitingFor_; }
  // The job's number at the queue or printer; 0 until the helper tells it.
  int jobId() const { return jobId_; }

 private:
  std::int64_t now() const;
  void spawn(const std::string& title);
  // Takes in what the helper has said, without waiting.
  void hear() noexcept;
  void take(const std::string& line) noexcept;
  void failWith(ErrorCode code, const std::string& why) noexcept;
  Location phase() const;
  bool ended() noexcept;
  // A failure the helper reported or that it is: the run is ended first.
  void throwIfFailed();
  void checkSilence() noexcept;
  // After a stop: cancels, then kills; true once the helper has ended.
  bool giveUp() noexcept;
  bool graceOver() const;
  std::string silentOne() const;
  bool waitForEnd(int ms) noexcept;
  void signal(int sig) noexcept;
  void reap() noexcept;
  void release() noexcept;

  std::string helper_;
  std::string destination_;
  PrintOptions options_;
  HelperTimings timings_;
  bool pdf_;
  int widestLine_ = 0;

  pid_t pid_ = -1;
  int data_ = -1;    // the pipe to the helper's standard input
  int status_ = -1;  // the pipe its status lines come on
  int endFd_ = -1;   // readable once it has ended (-1: poll for it)
  int exitStatus_ = -1;
  StatusReader reader_;
  bool greeted_ = false;
  bool ready_ = false;
  bool done_ = false;
  bool closing_ = false;  // the whole printout has gone in
  bool stopped_ = false;
  bool cut_ = false;  // after a stop, the rest is no longer waited for
  std::optional<Failure> failure_;
  std::string waitingFor_;
  mutable std::string waitText_;  // what waitSet() says is waited for
  int jobId_ = 0;
  std::int64_t heardAt_ = 0;  // last word or byte taken
  std::int64_t stoppedAt_ = 0;
  std::int64_t cancelledAt_ = -1;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_HELPER_SINK_H_
