#include "base/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace tk {
namespace {

volatile std::sig_atomic_t gEndingSignal = 0;
volatile std::sig_atomic_t gRedraw = 0;
int gWakePipe[2] = {-1, -1};
void (*gRestoreForCrash)() = nullptr;

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kRedraw[] = {SIGWINCH, SIGCONT};
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// A printer gone away and a file-size limit (ulimit -f) are write errors.
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};
constexpr int kAll[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGSEGV,
                        SIGBUS, SIGFPE,  SIGILL, SIGABRT,  SIGPIPE, SIGXFSZ};

struct sigaction gReplaced[std::size(kAll)];
bool gInstalled = false;

void wake() {
  if (gWakePipe[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
  }
}

void onEnding(int sig) {
  if (gEndingSignal == 0) gEndingSignal = sig;
  wake();
}

void onRedraw(int) {
  gRedraw = 1;
  wake();
}

void onCrash(int sig) {
  if (gRestoreForCrash != nullptr) gRestoreForCrash();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install(int sig, void (*handler)(int), struct sigaction* replaced) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, replaced);
}

template <std::size_t N>
bool among(const int (&list)[N], int sig) {
  for (int s : list) {
    if (s == sig) return true;
  }
  return false;
}

}  // namespace

int endingSignal() { return gEndingSignal; }

int signalWakeFd() { return gWakePipe[0]; }

void drainSignalWake() {
  if (gWakePipe[0] < 0) return;
  char drain[64];
  while (::read(gWakePipe[0], drain, sizeof drain) > 0) {
  }
}

bool takeRedrawSignal() {
  if (gRedraw == 0) return false;
  gRedraw = 0;
  return true;
}

void installSignalHandlers(void (*restoreForCrash)()) {
  if (gInstalled) restoreSignalHandlers();
  gRestoreForCrash = restoreForCrash;
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  for (std::size_t i = 0; i < std::size(kAll); ++i) {
    int sig = kAll[i];
    void (*handler)(int) = among(kEnding, sig)   ? onEnding
                           : among(kRedraw, sig) ? onRedraw
                           : among(kCrash, sig)  ? onCrash
                                                 : SIG_IGN;
    static_assert(std::size(kEnding) + std::size(kRedraw) + std::size(kCrash) +
                      std::size(kIgnored) ==
                  std::size(kAll));
    install(sig, handler, &gReplaced[i]);
  }
  gInstalled = true;
}

void restoreSignalHandlers() {
  if (!gInstalled) return;
  gInstalled = false;
  for (std::size_t i = 0; i < std::size(kAll); ++i) ::sigaction(kAll[i], &gReplaced[i], nullptr);
  gRestoreForCrash = nullptr;
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void setEndingSignalForTest(int sig) { gEndingSignal = sig; }

}  // namespace tk
