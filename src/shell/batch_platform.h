// The platform for printing from the command line: no screen to mirror, no
// keys; with a terminal on stderr it shows the page being printed.
#ifndef THORNKEEPER_SHELL_BATCH_PLATFORM_H_
#define THORNKEEPER_SHELL_BATCH_PLATFORM_H_

#include "screen/platform.h"

namespace tk {

class BatchPlatform : public Platform {
 public:
  // Installs the program's signal handlers for as long as it lives.
  explicit BatchPlatform(FileSystem& files);
  ~BatchPlatform() override;

  // The page number to show while printing: the program's own, which must
  // outlive the platform's polls.
  void showPagesOf(const int* pageNumber) { pageNumber_ = pageNumber; }

  KeyPoll pollKey() override;
  Key readKey() override;
  Key waitKey(std::int64_t deadlineMs) override;
  // No key ever comes: waits for `watched` alone, and ends at once on a
  // signal that ends the program. While a printout waits for its printer,
  // a line on standard error every kWaitNoteMs says what it waits for.
  bool waitReady(const WaitSet& watched, bool keysEnd) override;

  static constexpr std::int64_t kWaitNoteMs = 30000;
  std::int64_t nowMs() override;
  void beep() override {}
  FileSystem& files() override { return files_; }

 private:
  void showProgress();
  // Notes a wait for `what`; gives how long the wait may last before the
  // next note is due (-1: no limit).
  int noteWait(const char* what);

  FileSystem& files_;
  bool showPages_;
  const int* pageNumber_ = nullptr;
  int shownPage_ = 0;
  std::int64_t nextNoteMs_ = -1;  // -1: not waiting for a printer
};

}  // namespace tk

#endif  // THORNKEEPER_SHELL_BATCH_PLATFORM_H_
