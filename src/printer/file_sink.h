// A printer destination that is a path: a file, only ever appended to and
// created if missing, or a character device such as a USB line printer; or
// the program's standard output, as in `--printer - | lp`.
#ifndef THORNKEEPER_PRINTER_FILE_SINK_H_
#define THORNKEEPER_PRINTER_FILE_SINK_H_

#include <memory>
#include <string>

#include "printer/printer_sink.h"

namespace tk {

class FileSink : public PrinterSink {
 public:
  explicit FileSink(std::string path) : path_(std::move(path)) {}
  // Writes to standard output, in UTF-8 unless the charset setting says
  // otherwise; closing a printout leaves standard output open.
  static std::unique_ptr<FileSink> standardOutput();
  ~FileSink() override { abandon(); }

  void open(const std::string& title) override;
  void write(const char* data, std::size_t size) override;
  void close() override;
  void abandon() noexcept override;
  bool wantsCp437() const override;

 private:
  bool isStandardOutput() const { return path_.empty(); }
  std::string name() const { return isStandardOutput() ? "standard output" : path_; }

  std::string path_;       // empty for standard output
  bool mayStall_ = false;  // a device, which may never take more
  int fd_ = -1;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_FILE_SINK_H_
