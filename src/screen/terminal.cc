#include "screen/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>

#include "base/failure.h"
#include "base/signals.h"
#include "screen/ansi_renderer.h"

namespace tk {
namespace {

// At most about 60 refreshes a second during continuous output.
constexpr std::int64_t kPresentIntervalMs = 16;

struct termios gSavedTermios;
bool gHaveSavedTermios = false;
// What puts the terminal back, written out by the crash handler.
char gResetSequence[256] = "";

const char* rawCap(const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  return cap == nullptr || cap == reinterpret_cast<char*>(-1) ? nullptr : cap;
}

// Delays ("$<5>") are for terminals of long ago; the strings go out as they
// are.
std::string withoutPadding(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* close = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
    if (close != nullptr) {
      p = close;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string cap(const char* name) { return withoutPadding(rawCap(name)); }

std::string formatted(const char* cap, int a, int b = 0) {
  return cap == nullptr ? std::string() : withoutPadding(tiparm(cap, a, b));
}

// PC colour order to the terminal's (ANSI) order: PC 1 is blue, ANSI 1 red.
int ansiColour(int pc) {
  static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc & 7] + (pc & 8);
}

void fillColours(TerminalCodes& codes) {
  if (!has_colors()) return;
  const char* setaf = rawCap("setaf");
  const char* setab = rawCap("setab");
  // The older capabilities count colours in PC order already.
  const char* setf = rawCap("setf");
  const char* setb = rawCap("setb");
  bool ansi = setaf != nullptr && setab != nullptr;
  if (!ansi && (setf == nullptr || setb == nullptr)) return;
  codes.depth =
      tigetnum(const_cast<char*>("colors")) >= 16 ? ColourDepth::kSixteen : ColourDepth::kEight;
  int fgCount = codes.depth == ColourDepth::kSixteen ? 16 : 8;
  for (int pc = 0; pc < fgCount; ++pc) {
    codes.fg[pc] = ansi ? formatted(setaf, ansiColour(pc)) : formatted(setf, pc);
  }
  for (int pc = 0; pc < 8; ++pc) {
    codes.bg[pc] = ansi ? formatted(setab, ansiColour(pc)) : formatted(setb, pc);
  }
}

// The escape strings the renderer needs, made once.
TerminalCodes terminalCodes() {
  TerminalCodes codes;
  const char* cup = rawCap("cup");
  codes.moveTo.reserve(kScreenRows * kScreenCols);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      codes.moveTo.push_back(cup != nullptr ? formatted(cup, row, col)
                                            : "\033[" + std::to_string(row + 1) + ";" +
                                                  std::to_string(col + 1) + "H");
    }
  }
  const char* cuf = rawCap("cuf");
  for (int n = 1; n < kScreenCols; ++n) codes.right[n] = formatted(cuf, n);
  codes.reset = cap("sgr0");
  codes.clear = rawCap("clear") != nullptr ? cap("clear") : "\033[H\033[2J";
  codes.bold = cap("bold");
  codes.blink = cap("blink");
  codes.reverse = cap("rev");
  fillColours(codes);
  codes.autoMargin = tigetflag(const_cast<char*>("am")) > 0;
  codes.lastColumnWaits = tigetflag(const_cast<char*>("xenl")) > 0;
  codes.marginsOff = cap("rmam");
  codes.marginsOn = cap("smam");
  codes.insertOn = cap("smir");
  codes.insertOff = cap("rmir");
  codes.insertChar = cap("ich1");
  codes.clearToEnd = cap("el");
  codes.eraseKeepsBackground = tigetflag(const_cast<char*>("bce")) > 0;
  codes.carriageReturn = cap("cr");
  codes.home = cap("home");
  // Of a repeat that writes its glyph first, the part after the glyph: the
  // glyphs here are UTF-8, more than the one byte the capability takes.
  if (const char* rep = rawCap("rep")) {
    for (int n = 1; n < kScreenCols; ++n) {
      std::string both = formatted(rep, 'x', n + 1);
      if (both.size() > 1 && both[0] == 'x' && both.find('x', 1) == std::string::npos) {
        codes.repeat[n] = both.substr(1);
      }
    }
  }
  codes.lineDown = cap("cud1");
  return codes;
}

void initColours() {
  if (!has_colors()) return;
  // Curses draws nothing itself; it only puts the colours back at the end.
  start_color();
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
}

}  // namespace

void restoreTerminalForCrash() {
  if (gResetSequence[0] != '\0') {
    [[maybe_unused]] ssize_t ignored =
        ::write(STDOUT_FILENO, gResetSequence, std::strlen(gResetSequence));
  }
  if (gHaveSavedTermios) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
}

TerminalPlatform::TerminalPlatform(FileSystem& files) : files_(files) {}

TerminalPlatform::~TerminalPlatform() { stop(); }

bool TerminalPlatform::start() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
  std::setlocale(LC_ALL, "");
  // Box drawing and blocks need a UTF-8 terminal; most are, even when the
  // locale was left unset.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  gHaveSavedTermios = ::tcgetattr(STDIN_FILENO, &gSavedTermios) == 0;
  if (initscr() == nullptr) return false;
  started_ = true;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // Keys are read from the terminal by the program itself; curses must not
  // cut a refresh short because input is waiting.
  typeahead(-1);
  leaveok(stdscr, TRUE);
  curs_set(0);
  initColours();
  // Curses sends what it set up (the alternate screen, modes) now; from here
  // on the screen is drawn directly.
  refresh();
  renderer_ = std::make_unique<AnsiRenderer>(terminalCodes());
  std::string reset = cap("sgr0") + cap("smam") + cap("cnorm") + cap("rmcup");
  std::strncpy(gResetSequence, reset.c_str(), sizeof gResetSequence - 1);

  // Resizes and a continue after a stop (Ctrl-Z) make a redraw: curses has
  // drawn its own idea of the screen by then.
  installSignalHandlers(restoreTerminalForCrash);
  try {
    handleResize();
  } catch (const Failure&) {
    // A terminal gone already: the first read of a key finds out.
  }
  return true;
}

void TerminalPlatform::stop() {
  if (!started_) return;
  started_ = false;
  if (renderer_) {
    // Curses leaves from the bottom row and believes its cursor is there
    // already: it painted that row last.
    std::string out;
    renderer_->resetAttributes(out);
    out += formatted(rawCap("cup"), LINES - 1, 0);
    send(out, false);
  }
  curs_set(1);
  endwin();
  if (gHaveSavedTermios) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  gResetSequence[0] = '\0';
  restoreSignalHandlers();
}

std::int64_t TerminalPlatform::nowMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TerminalPlatform::beep() { ::beep(); }

void TerminalPlatform::handleResize() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  tooSmall_ = LINES < kScreenRows || COLS < kScreenCols;
  shownValid_ = false;
  noticeShown_ = false;
  renderer_->setTerminalSize(LINES, COLS);
  presentedGeneration_ = ~0ull;
  present();
}

void TerminalPlatform::present() {
  lastPresentMs_ = nowMs();
  if (tooSmall_) {
    if (noticeShown_) return;
    out_.clear();
    renderer_->drawNotice("Please make the terminal at least 80 columns by 25 rows.", out_);
    noticeShown_ = true;
    send(out_, true);
    return;
  }
  if (presentedGeneration_ == screen_.generation() && shownValid_) return;
  out_.clear();
  if (shownValid_) {
    renderer_->drawChanges(screen_, shown_, out_);
  } else {
    renderer_->drawAll(screen_, out_);
  }
  shown_ = screen_;
  shownValid_ = true;
  presentedGeneration_ = screen_.generation();
  send(out_, true);
}

bool TerminalPlatform::send(std::string_view bytes, bool failIfGone) {
  while (!bytes.empty()) {
    ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) {
      // A terminal that takes nothing must not keep the program from ending.
      if (failIfGone) failOnEndingSignal();
      continue;
    }
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
      if (failIfGone) failOnEndingSignal();
      continue;
    }
    if (failIfGone) {
      fail(ErrorCode::kTerminalGone, Location::kConsole,
           put < 0 ? std::strerror(errno) : "the terminal took nothing");
    }
    return false;
  }
  return true;
}

void TerminalPlatform::failOnEndingSignal() {
  if (int sig = endingSignal()) {
    fail(ErrorCode::kEndedBySignal, Location::kKeyboard,
         std::string("ended by signal ") + strsignal(sig));
  }
}

void TerminalPlatform::checkSignals() {
  failOnEndingSignal();
  if (takeRedrawSignal()) handleResize();
}

void TerminalPlatform::pump(int timeoutMs) {
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
  int count = signalWakeFd() >= 0 ? 2 : 1;
  int ready = ::poll(fds, count, timeoutMs);
  if (ready < 0 && errno != EINTR) {
    fail(ErrorCode::kTerminalGone, Location::kKeyboard, std::strerror(errno));
  }
  if (count == 2 && (fds[1].revents & POLLIN)) drainSignalWake();
  checkSignals();
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    unsigned char bytes[256];
    ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      fail(ErrorCode::kTerminalGone, Location::kKeyboard, "the terminal went away");
    }
    std::int64_t now = nowMs();
    for (ssize_t i = 0; i < got; ++i) decoder_.feed(bytes[i], now);
  }
  decoder_.tick(nowMs());
}

KeyPoll TerminalPlatform::pollKey() {
  std::int64_t now = nowMs();
  // What a key starts (a cleared screen, then a page) goes out as one frame:
  // at the next wait, or once output has run on for a frame's time.
  if (now - lastPresentMs_ >= kPresentIntervalMs) present();
  if (!decoder_.hasKey() && now != lastPumpMs_) {
    lastPumpMs_ = now;
    pump(0);
  }
  if (decoder_.hasKey()) return {decoder_.takeKey()};
  // The terminal is read at most once a millisecond anyway: the next few
  // hundred items need not even look at the clock.
  return {Key(), 256};
}

Key TerminalPlatform::waitKey(std::int64_t deadlineMs) {
  present();
  while (!decoder_.hasKey()) {
    std::int64_t now = nowMs();
    auto escape = decoder_.deadline();
    if (now >= deadlineMs && !escape) {
      pump(0);
      break;
    }
    // A sequence under way is waited for, even past the deadline, so that it
    // is never cut in two.
    std::int64_t until = escape ? *escape : deadlineMs;
    pump(static_cast<int>(std::max<std::int64_t>(0, until - now)));
    if (!shownValid_) present();
  }
  lastPresentMs_ = nowMs();
  return decoder_.hasKey() ? decoder_.takeKey() : Key();
}

Key TerminalPlatform::readKey() {
  present();
  while (!decoder_.hasKey()) {
    auto escape = decoder_.deadline();
    int timeout = escape ? static_cast<int>(std::max<std::int64_t>(0, *escape - nowMs())) : -1;
    pump(timeout);
    if (!shownValid_) present();
  }
  lastPresentMs_ = nowMs();
  return decoder_.takeKey();
}

}  // namespace tk
