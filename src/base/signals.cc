#include "base/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tk {
namespace {

enum class Group { kUntouched, kEnding, kCrash, kRedraw, kIgnored, kChild };

volatile std::sig_atomic_t gEndingSignal = 0;
volatile std::sig_atomic_t gRedraw = 0;
volatile std::sig_atomic_t gContinued = 0;
int gWakePipe[2] = {-1, -1};
void (*gRestoreForCrash)() = nullptr;

struct sigaction gReplaced[NSIG];
bool gTaken[NSIG] = {};
bool gInstalled = false;

constexpr int kEnding[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGTERM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kRedraw[] = {SIGWINCH, SIGCONT};
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

// Children left to end by themselves (printer commands); 0 marks a free place.
volatile std::sig_atomic_t gOrphans[16] = {};

template <std::size_t N>
bool among(const int (&list)[N], int sig) {
  for (int s : list) {
    if (s == sig) return true;
  }
  return false;
}

Group groupOf(int sig) {
  if (among(kEnding, sig)) return Group::kEnding;
  // The real-time signals end a program by default too.
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return Group::kEnding;
  if (among(kCrash, sig)) return Group::kCrash;
  if (among(kRedraw, sig)) return Group::kRedraw;
  if (among(kIgnored, sig)) return Group::kIgnored;
  if (sig == SIGCHLD) return Group::kChild;
  return Group::kUntouched;
}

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

void onRedraw(int sig) {
  if (sig == SIGCONT) gContinued = 1;
  gRedraw = 1;
  wake();
}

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
  endBySignal(sig);
}

void (*handlerFor(Group group))(int) {
  switch (group) {
    case Group::kEnding:
      return onEnding;
    case Group::kCrash:
      return onCrash;
    case Group::kRedraw:
      return onRedraw;
    case Group::kChild:
      return onChild;
    case Group::kIgnored:
    case Group::kUntouched:
      break;
  }
  return SIG_IGN;
}

void install(int sig, Group group) {
  struct sigaction current {};
  if (::sigaction(sig, nullptr, &current) != 0) return;
  // An ending signal that was ignored when the program started (nohup, a
  // job in the background of a script) stays ignored; one that something
  // else handles is its business.
  if (group == Group::kEnding && current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handlerFor(group);
  sigemptyset(&action.sa_mask);
  // A child that ends must not cut short what the program is doing.
  if (group == Group::kChild) action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  if (::sigaction(sig, &action, &gReplaced[sig]) == 0) gTaken[sig] = true;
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

bool takeContinueSignal() {
  if (gContinued == 0) return false;
  gContinued = 0;
  return true;
}

void installSignalHandlers(void (*restoreForCrash)()) {
  if (gInstalled) restoreSignalHandlers();
  gRestoreForCrash = restoreForCrash;
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  for (int sig = 1; sig < NSIG; ++sig) {
    Group group = groupOf(sig);
    if (group != Group::kUntouched) install(sig, group);
  }
  gInstalled = true;
}

void restoreSignalHandlers() {
  if (!gInstalled) return;
  gInstalled = false;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (gTaken[sig]) ::sigaction(sig, &gReplaced[sig], nullptr);
    gTaken[sig] = false;
  }
  gRestoreForCrash = nullptr;
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

// Async-signal-safe: the crash handler ends through here.
void endBySignal(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // Only a signal that cannot end a process gets here.
  ::_exit(128 + sig);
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

}  // namespace tk
