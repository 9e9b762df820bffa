#include "shell/batch_platform.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/monotonic_clock.h"
#include "base/signals.h"

namespace tk {

BatchPlatform::BatchPlatform(FileSystem& files)
    : files_(files), showPages_(::isatty(STDERR_FILENO) != 0) {
  installSignalHandlers();
}

BatchPlatform::~BatchPlatform() {
  if (showPages_ && shownPage_ != 0) std::fputc('\n', stderr);
  restoreSignalHandlers();
}

void BatchPlatform::showProgress() {
  if (!showPages_ || pageNumber_ == nullptr || *pageNumber_ == shownPage_) return;
  shownPage_ = *pageNumber_;
  std::fprintf(stderr, "\rPrinting PAGE  %d", shownPage_);
  std::fflush(stderr);
}

KeyPoll BatchPlatform::pollKey() {
  if (int sig = endingSignal()) {
    fail(ErrorCode::kEndedBySignal, Location::kKeyboard,
         std::string("ended by signal ") + strsignal(sig));
  }
  showProgress();
  // No key ever comes; a signal or a new page number is seen soon enough
  // a few thousand items later.
  return {Key(), 4096};
}

Key BatchPlatform::readKey() {
  fail(ErrorCode::kTerminalGone, Location::kKeyboard, "no keyboard when printing in batch");
}

Key BatchPlatform::waitKey(std::int64_t) { return pollKey().key; }

bool BatchPlatform::waitReady(const WaitSet& watched, bool) {
  showProgress();
  waitWithoutKeys(watched);
  return true;
}

std::int64_t BatchPlatform::nowMs() { return monotonicMs(); }

}  // namespace tk
