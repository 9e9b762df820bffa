#include "shell/batch_platform.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/monotonic_clock.h"
#include "base/printable.h"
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
  WaitSet bounded = watched;
  int untilNote = noteWait(watched.waitingFor);
  if (untilNote >= 0 && (bounded.retryMs < 0 || bounded.retryMs > untilNote)) {
    bounded.retryAfter(untilNote);
  }
  waitWithoutKeys(bounded);
  return true;
}

int BatchPlatform::noteWait(const char* what) {
  if (what == nullptr) {
    nextNoteMs_ = -1;
    return -1;
  }
  std::int64_t now = nowMs();
  if (nextNoteMs_ < 0) nextNoteMs_ = now + kWaitNoteMs;
  if (now >= nextNoteMs_) {
    // On a line of its own, after the page shown; the page is shown again.
    if (showPages_ && shownPage_ != 0) std::fputc('\n', stderr);
    shownPage_ = 0;
    std::fprintf(stderr, "thornkeeper: waiting for %s\n", shownText(what).c_str());
    std::fflush(stderr);
    nextNoteMs_ = now + kWaitNoteMs;
  }
  return static_cast<int>(nextNoteMs_ - now);
}

std::int64_t BatchPlatform::nowMs() { return monotonicMs(); }

}  // namespace tk
