// The real console, keyboard and speaker: an ncursesw terminal that mirrors
// the screen model. Only terminal.cc includes curses or touches termios.
#ifndef THORNKEEPER_SCREEN_TERMINAL_H_
#define THORNKEEPER_SCREEN_TERMINAL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "screen/key_decoder.h"
#include "screen/platform.h"

namespace tk {

class AnsiRenderer;

class TerminalPlatform : public Platform {
 public:
  explicit TerminalPlatform(FileSystem& files);
  ~TerminalPlatform() override;

  // Takes over the terminal. Gives "" or, when the program cannot run on
  // this terminal (standard input or output is not one, or its type cannot
  // place the cursor), what to tell the user; the terminal is then left
  // untouched.
  std::string start();
  // Gives the terminal back as it was; safe to call more than once.
  void stop();

  KeyPoll pollKey() override;
  Key readKey() override;
  Key waitKey(std::int64_t deadlineMs) override;
  bool waitReady(const WaitSet& watched, bool keysEnd) override;
  std::int64_t nowMs() override;
  void showNow() override { present(); }
  void beep() override;
  FileSystem& files() override { return files_; }

 private:
  // Copies changed cells to the terminal.
  void present();
  // Reads what the terminal sent, waiting at most `timeoutMs` (-1: no limit)
  // for it or for one of `watched`; true when one of `watched` is ready.
  bool pump(int timeoutMs, const WaitSet* watched = nullptr);
  // Writes all of `bytes`. When the terminal has gone: fails with
  // `failIfGone`, else gives false.
  bool send(std::string_view bytes, bool failIfGone);
  void failOnEndingSignal();
  void checkSignals();
  void resumeAfterStop();
  void handleResize();
  // The one wait behind readKey, waitKey and waitReady: serves the terminal
  // (its input, signals, a resize drawn anew) until a key is waiting, with
  // `keysEnd`; until one of `watched` is ready; or until the clock reaches
  // `deadlineMs` (nothing: no limit). False when it ended for a key.
  bool serveUntil(std::optional<std::int64_t> deadlineMs, const WaitSet* watched, bool keysEnd);
  // True when a key can be taken; drops (with a beep each) the keys typed
  // while the terminal is too small.
  bool keyWaiting();

  FileSystem& files_;
  KeyDecoder decoder_;
  std::unique_ptr<AnsiRenderer> renderer_;
  std::string out_;             // the bytes of one refresh, kept for its room
  std::string enterSequence_;   // alternate screen, cursor hidden
  std::string lineDrawingOff_;  // on a terminal in an 8-bit character set
  ScreenModel shown_;
  bool shownValid_ = false;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  bool started_ = false;
  // When the screen was last shown, or a wait for a key ended: output that
  // runs on for a frame's time from then is shown.
  std::int64_t lastPresentMs_ = 0;
  // The terminal is read at most once a millisecond by the polls of the
  // output loops, so a long sheet is not slowed by a system call per item.
  std::int64_t lastPumpMs_ = -1;
  std::uint64_t presentedGeneration_ = ~0ull;
};

// Restores the terminal settings from a signal handler after a crash.
void restoreTerminalForCrash();

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_TERMINAL_H_
