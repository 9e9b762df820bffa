#include "base/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};
constexpr int kChild[] = {SIGCHLD};
constexpr int kAll[] = {SIGINT, SIGTERM, SIGHUP,  SIGWINCH, SIGCONT, SIGSEGV, SIGBUS,
                        SIGFPE, SIGILL,  SIGABRT, SIGPIPE,  SIGXFSZ, SIGCHLD};

// Children left to end by themselves; 0 marks a free place.
volatile std::sig_atomic_t gOrphans[16] = {};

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

// Reaps the orphans that have ended. Only those: the printer command being
// waited for is reaped by its own waitpid.
void reapOrphans() {
  int savedErrno = errno;
  for (auto& pid : gOrphans) {
    if (pid != 0 && ::waitpid(pid, nullptr, WNOHANG) != 0) pid = 0;
  }
  errno = savedErrno;
}

void onChild(int) { reapOrphans(); }

void onCrash(int sig) {
  if (gRestoreForCrash != nullptr) gRestoreForCrash();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install(int sig, void (*handler)(int), struct sigaction* replaced) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A child that ends must not cut short what the program is doing.
  if (sig == SIGCHLD) action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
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
                           : among(kChild, sig)  ? onChild
                                                 : SIG_IGN;
    static_assert(std::size(kEnding) + std::size(kRedraw) + std::size(kCrash) +
                      std::size(kIgnored) + std::size(kChild) ==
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

void reapWhenEnded(int pid) {
  if (pid <= 0) return;
  // SIGCHLD waits while the list changes, so the handler never sees half of it.
  sigset_t child, before;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, &before);
  for (auto& slot : gOrphans) {
    if (slot == 0) {
      slot = pid;
      break;
    }
  }
  reapOrphans();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void setEndingSignalForTest(int sig) { gEndingSignal = sig; }

}  // namespace tk
