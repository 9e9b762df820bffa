// The program's signals, all in one place: one flag that says a signal ends
// the program, a descriptor that wakes a wait when any handled signal comes,
// the one routine that installs the handlers, and the one that ends the
// program as the signal would have. The terminal, the batch mode and every
// printer destination read the same flag.
//
// The signals fall in five groups:
//   ending   every signal whose default action ends a program and that is
//            not a crash (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
//            SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT,
//            the real-time signals): the handler only sets the flag; the
//            program gives the terminal back and then calls endBySignal.
//            One that was ignored, or handled by someone else, when the
//            handlers were installed is left as it was.
//   crash    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS: the
//            program cannot go on, so the handler itself puts the terminal
//            back (async-signal-safe) and ends the default way.
//   redraw   SIGWINCH and SIGCONT.
//   ignored  SIGPIPE and SIGXFSZ, so that a printer that goes away or a file
//            that may grow no more is a write error.
//   the rest (SIGCHLD, SIGURG, SIGTSTP, SIGTTIN, SIGTTOU) keep what they had.
#ifndef THORNKEEPER_BASE_SIGNALS_H_
#define THORNKEEPER_BASE_SIGNALS_H_

namespace tk {

// The first ending signal that came, or 0 while none has.
int endingSignal();

// Readable once a handled signal has come, so that a wait in poll() wakes at
// once; -1 while the handlers are not installed. drainSignalWake() empties it.
int signalWakeFd();
void drainSignalWake();

// True once after each resize (SIGWINCH) or continue after a stop (SIGCONT):
// the terminal must be measured and drawn again.
bool takeRedrawSignal();
// True once after each continue after a stop (SIGCONT): while the program
// was stopped, the shell may have changed the terminal's modes.
bool takeContinueSignal();

// Reaps `pid`, a child the program no longer waits for (a printer command
// left running), as soon as it ends, so that it never stays a zombie. Needs
// the handlers installed; without them it reaps only a child that has ended
// already.
void reapWhenEnded(int pid);

// Installs the handlers and ignores SIGPIPE and SIGXFSZ, so that a printer
// that goes away and a file-size limit are write errors. `restoreForCrash`
// (async-signal-safe; may be null) runs before a crash signal ends the
// program the default way. Keeps what it replaced.
void installSignalHandlers(void (*restoreForCrash)() = nullptr);

// Makes a write to a pipe whose reader has gone a write error (EPIPE)
// rather than the end of the program; installSignalHandlers does it too.
void ignoreBrokenPipes();

// Puts back the handlers installSignalHandlers replaced and closes its wake
// descriptor; the flag keeps its value. Safe to call when not installed.
void restoreSignalHandlers();

// Ends the program the way `sig` ends a program by default (killed by it, so
// that a shell sees which; with a core dump where the signal makes one and
// they are enabled). Call once the terminal has been given back.
[[noreturn]] void endBySignal(int sig);

}  // namespace tk

#endif  // THORNKEEPER_BASE_SIGNALS_H_
