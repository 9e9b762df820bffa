// The platform for printing from the command line: no screen to mirror, no
// keys; with a terminal on stderr it shows the page being printed.
#ifndef THORNKEEPER_SHELL_BATCH_PLATFORM_H_
#define THORNKEEPER_SHELL_BATCH_PLATFORM_H_

#include <cstdint>
#include <string>

#include "screen/platform.h"

namespace tk {

// What a batch printout is at, for the progress line: the part being
// printed, its page (the program's own number) and its pages (0: not known).
struct BatchProgress {
  std::string part;
  const int* page = nullptr;
  std::uint64_t pages = 0;
};

// "Printing rules: page 1,204 of 4,059", or without " of ..." for no pages.
std::string progressLine(const BatchProgress& progress);

// `line` cut to three characters less than `columns` (80 when the terminal
// does not tell), so that it never wraps, even with the echo of a Ctrl-C
// after it: a wrapped line could not be updated in place or cleared.
std::string fittedToWidth(std::string line, int columns);

class BatchPlatform : public Platform {
 public:
  // Installs the program's signal handlers for as long as it lives.
  explicit BatchPlatform(FileSystem& files);
  ~BatchPlatform() override;

  // Where the printout is, shown with a terminal on standard error once it
  // has run for kProgressAfterMs, on one line updated in place and cleared
  // at the end. `progress` must outlive the platform's polls.
  void showProgressOf(const BatchProgress* progress) { progress_ = progress; }
  // The printout is over: the line is cleared, so that what is told of it
  // next starts a line of its own.
  void endProgress() {
    clearProgress();
    progress_ = nullptr;
  }
  bool showsProgress() const { return showPages_; }
  // No progress line: the printout itself goes to the terminal.
  void showNoProgress() { showPages_ = false; }
  static constexpr std::int64_t kProgressAfterMs = 500;
  // A wait for the printer this long shows on the progress line, what it
  // waits for after the page: a printer still taking what was sent.
  static constexpr std::int64_t kWaitShownAfterMs = 1000;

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
  void clearProgress();
  // Notes a wait for `what`; gives how long the wait may last before the
  // next note is due (-1: no limit).
  int noteWait(const char* what);

  FileSystem& files_;
  bool showPages_;
  const BatchProgress* progress_ = nullptr;
  std::string shown_;                 // the progress line on the terminal now
  std::int64_t progressFromMs_ = -1;  // when it may first show
  std::int64_t waitSinceMs_ = -1;     // when the wait for the printer began; -1: none
  std::string waitingFor_;
  std::int64_t nextNoteMs_ = -1;  // -1: not waiting for a printer
};

}  // namespace tk

#endif  // THORNKEEPER_SHELL_BATCH_PLATFORM_H_
