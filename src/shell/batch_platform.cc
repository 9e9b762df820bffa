#include "shell/batch_platform.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// 4059 as "4,059".
std::string grouped(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string progressLine(const BatchProgress& progress) {
  std::string line = "Printing " + shownText(progress.part.c_str());
  if (progress.page == nullptr || *progress.page <= 0) return line;
  line += ": page " + grouped(static_cast<std::uint64_t>(*progress.page));
  if (progress.pages > 0) line += " of " + grouped(progress.pages);
  return line;
}

std::string fittedToWidth(std::string line, int columns) {
  if (columns <= 0) columns = 80;
  // Room, too, for the terminal's echo of a Ctrl-C ("^C") typed to stop.
  std::size_t room = static_cast<std::size_t>(std::max(columns - 3, 1));
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A character is counted at its first byte; UTF-8 continuations are not.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (characters++ == room) {
      line.resize(i);
      break;
    }
  }
  return line;
}

namespace {

// The terminal's width now (it may have been resized); 0 when it does not tell.
int stderrColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

BatchPlatform::~BatchPlatform() {
  clearProgress();
  restoreSignalHandlers();
}

void BatchPlatform::showProgress() {
  if (!showPages_ || progress_ == nullptr) return;
  std::int64_t now = nowMs();
  if (progressFromMs_ < 0) progressFromMs_ = now + kProgressAfterMs;
  if (now < progressFromMs_) return;
  std::string line = progressLine(*progress_);
  if (waitSinceMs_ >= 0 && now - waitSinceMs_ >= kWaitShownAfterMs && !waitingFor_.empty()) {
    line += ", waiting for " + shownText(waitingFor_);
  }
  line = fittedToWidth(std::move(line), stderrColumns());
  if (line == shown_) return;
  // In place: back to the line's start, the new text, the rest cleared.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  shown_ = std::move(line);
}

void BatchPlatform::clearProgress() {
  if (shown_.empty()) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_.clear();
}

KeyPoll BatchPlatform::pollKey() {
  if (int sig = endingSignal()) {
    fail(ErrorCode::kEndedBySignal, Location::kKeyboard,
         std::string("ended by signal ") + strsignal(sig));
  }
  waitSinceMs_ = -1;
  showProgress();
  // No key ever comes; a signal or a new page number is seen soon enough
  // a few thousand items later.
  return {Key(), 4096};
}

Key BatchPlatform::readKey() {
  fail(ErrorCode::kTerminalGone, Location::kKeyboard, "no keyboard when printing in batch");
}

// Returns at once whatever the deadline, yet still fails on a signal.
Key BatchPlatform::waitKey(std::int64_t) { return pollKey().key; }

bool BatchPlatform::waitReady(const WaitSet& watched, bool) {
  if (watched.waitingFor == nullptr) {
    waitSinceMs_ = -1;
  } else if (waitSinceMs_ < 0) {
    waitSinceMs_ = nowMs();
  }
  waitingFor_ = watched.waitingFor != nullptr ? watched.waitingFor : "";
  showProgress();
  WaitSet bounded = watched;
  int untilNote = noteWait(watched.waitingFor);
  // The progress line is brought up to date while the wait goes on.
  if (showPages_ && progress_ != nullptr && (untilNote < 0 || untilNote > kProgressAfterMs)) {
    untilNote = static_cast<int>(kProgressAfterMs);
  }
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
    // On a line of its own, in place of the progress line, which comes back.
    clearProgress();
    std::fprintf(stderr, "thornkeeper: waiting for %s\n", shownText(what).c_str());
    std::fflush(stderr);
    nextNoteMs_ = now + kWaitNoteMs;
  }
  return static_cast<int>(nextNoteMs_ - now);
}

std::int64_t BatchPlatform::nowMs() { return monotonicMs(); }

}  // namespace tk
