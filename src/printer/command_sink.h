// A printer destination that is a command run by /bin/sh, reading the
// printout on its standard input; one run per printout. A non-zero exit is a
// printer failure.
#ifndef THORNKEEPER_PRINTER_COMMAND_SINK_H_
#define THORNKEEPER_PRINTER_COMMAND_SINK_H_

#include <sys/types.h>

#include <string>

#include "printer/printer_sink.h"

namespace tk {

class CommandSink : public PrinterSink {
 public:
  explicit CommandSink(std::string command) : command_(std::move(command)) {}
  ~CommandSink() override { abandon(); }

  void open(const std::string& title) override;
  void write(const char* data, std::size_t size) override;
  void close() override;
  void abandon() noexcept override;
  bool wantsCp437() const override { return false; }

 private:
  // Closes the pipe and waits for the command; gives its exit status.
  int finish() noexcept;

  std::string command_;
  int fd_ = -1;
  pid_t pid_ = -1;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_COMMAND_SINK_H_
