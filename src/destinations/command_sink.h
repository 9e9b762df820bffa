// A printer destination that is a command run by /bin/sh, reading the
// printout on its standard input; one run per printout. A non-zero exit is a
// printer failure, and so is a command that ends without reading all of the
// printout. What it writes to its standard error never reaches the screen:
// the last few KiB of it go with the failure.
#ifndef THORNKEEPER_DESTINATIONS_COMMAND_SINK_H_
#define THORNKEEPER_DESTINATIONS_COMMAND_SINK_H_

#include <string>

#include "base/failure.h"
#include "destinations/child_process.h"
#include "printer/polled_sink.h"
#include "printer/printer_sink.h"

namespace tk {

class CommandSink : public PrinterSink {
 public:
  // How much of the command's standard error a failure tells.
  static constexpr std::size_t kErrorTail = 4096;

  explicit CommandSink(std::string command) : command_(std::move(command)) {}
  ~CommandSink() override { abandon(); }

  bool tryOpen(const std::string& title, int widestLine) override;
  std::size_t writeSome(const char* data, std::size_t size) override;
  bool tryClose() override;
  WaitSet waitSet() const override;
  void releaseReserve() override { pipe_.releaseReserve(); }
  // Leaves the command to end by itself with what it was sent; it is
  // reaped when it ends.
  void abandon() noexcept override;
  SinkTraits traits() const override { return {.mayStall = true}; }

 private:
  // Waits for the ended command; gives its status as waitpid does.
  int reap() noexcept;
  // The bytes of the printout in the pipe that the command never read.
  std::size_t unread() const;
  // Ends the run, then fails with `what` and what the command said.
  [[noreturn]] void failRun(ErrorCode code, Location location, const std::string& what);
  void release() noexcept;

  std::string command_;
  mutable std::string waitText_;  // what waitSet() waits for, in words
  int input_ = -1;                // the pipe to the command's standard input
  int unread_ = -1;               // its other end, kept so that nothing unread is lost unseen
  int said_ = -1;                 // the file that takes its standard error
  ChildProcess child_;
  PipeRoom pipe_;
  unsigned writes_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_COMMAND_SINK_H_
