#include "shell/batch_platform.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "instructions/failure.h"
#include "printer/printer_sink.h"

namespace tk {
namespace {

volatile sig_atomic_t gBatchSignal = 0;
void onSignal(int sig) {
  gBatchSignal = sig;
  gPrinterInterrupt = 1;
}

}  // namespace

BatchPlatform::BatchPlatform(FileSystem& files, PrinterSink& printer)
    : files_(files), printer_(printer), showPages_(::isatty(STDERR_FILENO) != 0) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

BatchPlatform::~BatchPlatform() {
  if (showPages_ && !shownPage_.empty()) std::fputc('\n', stderr);
}

void BatchPlatform::showProgress() {
  if (!showPages_ || screen_.generation() == shownGeneration_) return;
  shownGeneration_ = screen_.generation();
  // The printout keeps its page number line on row 22.
  std::string row = screen_.rowCodes(22);
  auto start = row.find("PAGE");
  if (start == std::string::npos) return;
  std::string page = row.substr(start, row.find_last_not_of(' ') - start + 1);
  if (page == shownPage_) return;
  shownPage_ = page;
  std::fprintf(stderr, "\rPrinting %s", page.c_str());
  std::fflush(stderr);
}

Key BatchPlatform::pollKeyNow() {
  if (gBatchSignal != 0) {
    fail(ErrorCode::kTerminalGone, Location::kKeyboard, "interrupted");
  }
  showProgress();
  // No key ever comes; a signal or a new page number is seen soon enough
  // a few thousand items later.
  quietPolls_ = 4096;
  return {};
}

Key BatchPlatform::readKey() {
  fail(ErrorCode::kTerminalGone, Location::kKeyboard, "no keyboard when printing in batch");
}

Key BatchPlatform::waitKey(std::int64_t) { return pollKeyNow(); }

std::int64_t BatchPlatform::nowMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace tk
