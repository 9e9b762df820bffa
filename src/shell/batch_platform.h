// The platform for printing from the command line: no screen to mirror, no
// keys; with a terminal on stderr it shows the page being printed.
#ifndef THORNKEEPER_SHELL_BATCH_PLATFORM_H_
#define THORNKEEPER_SHELL_BATCH_PLATFORM_H_

#include <string>

#include "screen/platform.h"

namespace tk {

class BatchPlatform : public Platform {
 public:
  BatchPlatform(FileSystem& files, PrinterSink& printer);
  ~BatchPlatform() override;

  Key pollKeyNow() override;
  Key readKey() override;
  Key waitKey(std::int64_t deadlineMs) override;
  std::int64_t nowMs() override;
  void beep() override {}
  FileSystem& files() override { return files_; }
  PrinterSink& printer() override { return printer_; }

 private:
  void showProgress();

  FileSystem& files_;
  PrinterSink& printer_;
  bool showPages_;
  std::string shownPage_;
  std::uint64_t shownGeneration_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_SHELL_BATCH_PLATFORM_H_
