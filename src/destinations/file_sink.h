// A printer destination that is a path: a file, only ever appended to and
// created if missing, or a character device such as a USB line printer, or a
// FIFO; or the program's standard output, as in `--printer - | lp`. A file is locked for the whole
// printout, so that two printouts into it never mix; a device or a FIFO is written without waiting,
// and a FIFO is waited on until a reader has it open.
#ifndef THORNKEEPER_DESTINATIONS_FILE_SINK_H_
#define THORNKEEPER_DESTINATIONS_FILE_SINK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/kept_files.h"
#include "printer/polled_sink.h"
#include "printer/printer_sink.h"

namespace tk {

class FileSink : public PrinterSink {
 public:
  // A regular file is written in large blocks that end on multiples of
  // this in the file, where the page cache does least work for them.
  static constexpr std::size_t kBlockAlignment = 128 * 1024;
  // A path that turns out to be one of `kept` is refused at open, before
  // anything is written.
  explicit FileSink(std::string path, KeptFiles kept = {})
      : path_(std::move(path)), kept_(std::move(kept)) {}
  // Writes to standard output, in UTF-8 unless the charset setting says
  // otherwise; closing a printout leaves standard output open.
  static std::unique_ptr<FileSink> standardOutput(KeptFiles kept = {});
  ~FileSink() override { abandon(); }

  bool tryOpen(const std::string& title, int widestLine) override;
  std::size_t writeSome(const char* data, std::size_t size) override;
  bool tryClose() override;
  WaitSet waitSet() const override;
  void releaseReserve() override { pipe_.releaseReserve(); }
  void abandon() noexcept override;
  SinkTraits traits() const override {
    return {.cp437 = wantsCp437(), .appendedFile = path_, .mayStall = mayStall_};
  }

 private:
  // Opens the path; false while it is a FIFO without a reader.
  bool openPath();
  void refuseKept();
  bool wantsCp437() const;
  bool isStandardOutput() const { return path_.empty(); }
  // How much of `size` bytes to write now: to a regular file, up to the last
  // offset of a whole number of kBlockAlignment bytes that they reach, where
  // they reach one; otherwise all of them.
  std::size_t blockPart(std::size_t size) const;
  std::string name() const { return isStandardOutput() ? "standard output" : path_; }

  std::string path_;  // empty for standard output
  KeptFiles kept_;
  bool mayStall_ = false;  // not a regular file: it may never take more
  bool locked_ = false;
  bool waitingForOutput_ = false;
  mutable std::string waitText_;  // what waitSet() waits for, in words
  int fd_ = -1;
  // Where the next byte goes in a regular file the printout is appended to;
  // -1 for every other path.
  std::int64_t offset_ = -1;
  PipeRoom pipe_;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_FILE_SINK_H_
