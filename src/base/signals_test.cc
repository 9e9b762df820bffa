#include "base/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

namespace tk {
namespace {

// Runs `body` in a child process, so that handlers and signals stay there;
// gives the child's wait status. The child starts with every signal at its
// default and none blocked, as from a terminal: whatever ran the tests may
// have left some ignored (nohup, a background job).
template <typename Body>
int inChild(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The child's exit status for "this held", so a failed check shows which.
#define CHILD_CHECK(condition, code) \
  if (!(condition)) ::_exit(code)

bool handled(int sig) {
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

bool ignored(int sig) {
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

TEST(Signals, EveryEndingSignalOnlySetsTheFlagAndWakesTheWait) {
  const int kEnding[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGTERM,
                         SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGRTMIN, SIGRTMAX};
  for (int sig : kEnding) {
    int status = inChild([sig] {
      installSignalHandlers();
      CHILD_CHECK(endingSignal() == 0, 10);
      ::raise(sig);
      CHILD_CHECK(endingSignal() == sig, 11);
      char byte;
      CHILD_CHECK(::read(signalWakeFd(), &byte, 1) == 1, 12);
      // A second one does not replace the first.
      ::raise(sig == SIGUSR1 ? SIGUSR2 : SIGUSR1);
      CHILD_CHECK(endingSignal() == sig, 13);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << strsignal(sig) << ": status " << status;
  }
}

TEST(Signals, WhatIsNotAboutEndingNeverEndsTheProgram) {
  int status = inChild([] {
    installSignalHandlers();
    for (int sig : {SIGWINCH, SIGCHLD, SIGPIPE, SIGXFSZ, SIGURG}) ::raise(sig);
    CHILD_CHECK(endingSignal() == 0, 10);
    CHILD_CHECK(takeRedrawSignal(), 11);
    CHILD_CHECK(!takeRedrawSignal(), 12);
    CHILD_CHECK(!takeContinueSignal(), 13);
    ::raise(SIGCONT);
    CHILD_CHECK(takeContinueSignal() && takeRedrawSignal(), 14);
    // A printer that goes away or a file that may grow no more is a write
    // error; a child only ever gets reaped, and Ctrl-Z keeps what it had.
    CHILD_CHECK(ignored(SIGPIPE) && ignored(SIGXFSZ), 15);
    CHILD_CHECK(handled(SIGCHLD) && !handled(SIGTSTP) && !handled(SIGTTOU), 16);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Signals, IgnoredOrForeignHandlersOfEndingSignalsAreLeftAlone) {
  int status = inChild([] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    installSignalHandlers();
    CHILD_CHECK(ignored(SIGHUP), 10);
    CHILD_CHECK(handled(SIGINT), 11);
    ::raise(SIGHUP);
    CHILD_CHECK(endingSignal() == 0, 12);
    restoreSignalHandlers();
    CHILD_CHECK(ignored(SIGHUP) && !handled(SIGINT) && !ignored(SIGPIPE), 13);
    CHILD_CHECK(signalWakeFd() == -1, 14);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Signals, EndBySignalEndsAsTheSignalWould) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN}) {
    int status = inChild([sig] {
      installSignalHandlers();
      ::raise(sig);
      restoreSignalHandlers();
      endBySignal(endingSignal());
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
  }
  // Even from inside the program's own handlers, with the signal blocked.
  int status = inChild([] {
    installSignalHandlers();
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    endBySignal(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

int gRestoreFd = -1;
void noteRestored() { [[maybe_unused]] ssize_t ignored = ::write(gRestoreFd, "r", 1); }

TEST(Signals, ACrashPutsTheTerminalBackThenEndsTheDefaultWay) {
  for (int sig : {SIGSEGV, SIGABRT, SIGTRAP, SIGSYS}) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int status = inChild([sig, &pipeFds] {
      struct rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      gRestoreFd = pipeFds[1];
      installSignalHandlers(noteRestored);
      ::raise(sig);
    });
    ::close(pipeFds[1]);
    char byte = 0;
    EXPECT_EQ(::read(pipeFds[0], &byte, 1), 1) << strsignal(sig) << ": not restored first";
    ::close(pipeFds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
  }
}

// The state letter of a process in /proc ('Z' for a zombie), or 0 when it
// is gone.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST(Signals, ChildLeftToEndIsReapedWhenItEnds) {
  installSignalHandlers();
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    char byte;
    [[maybe_unused]] ssize_t ignored = ::read(go[0], &byte, 1);
    ::_exit(0);
  }
  reapWhenEnded(child);
  EXPECT_NE(processState(child), 0);  // still at work: it is not waited for
  ::close(go[1]);                     // now it ends
  char state = 'Z';
  for (int i = 0; i < 500 && (state = processState(child)) != 0; ++i) ::usleep(10000);
  EXPECT_EQ(state, 0) << "still there in state " << state;
  ::close(go[0]);
  restoreSignalHandlers();
}

}  // namespace
}  // namespace tk
