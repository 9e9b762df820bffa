// The program's signals, all in one place: one flag that says a signal ends
// the program, a descriptor that wakes a wait when any handled signal comes,
// and the one routine that installs the handlers. The terminal, the batch
// mode and every printer destination read the same flag.
#ifndef THORNKEEPER_BASE_SIGNALS_H_
#define THORNKEEPER_BASE_SIGNALS_H_

namespace tk {

// The signal that ends the program (SIGINT, SIGTERM or SIGHUP), or 0 while
// none has come. Both modes end with status 128 plus this number.
int endingSignal();

// Readable once a handled signal has come, so that a wait in poll() wakes at
// once; -1 while the handlers are not installed. drainSignalWake() empties it.
int signalWakeFd();
void drainSignalWake();

// True once after each resize (SIGWINCH) or continue after a stop (SIGCONT):
// the terminal must be measured and drawn again.
bool takeRedrawSignal();

// Reaps `pid`, a child the program no longer waits for (a printer command
// left running), as soon as it ends, so that it never stays a zombie. Needs
// the handlers installed; without them it reaps only a child that has ended
// already.
void reapWhenEnded(int pid);

// Installs the handlers and ignores SIGPIPE and SIGXFSZ, so that a printer
// that goes away, or a file that reaches the size limit, is a write error. `restoreForCrash`
// (async-signal-safe; may be null) runs before a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) ends the program the default way. Keeps what it replaced.
void installSignalHandlers(void (*restoreForCrash)() = nullptr);

// Puts back the handlers installSignalHandlers replaced and closes its wake
// descriptor; the flag keeps its value. Safe to call when not installed.
void restoreSignalHandlers();

// Test support: behaves as if `sig` had arrived (0 clears the flag).
void setEndingSignalForTest(int sig);

}  // namespace tk

#endif  // THORNKEEPER_BASE_SIGNALS_H_
