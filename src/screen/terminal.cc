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

#include "instructions/failure.h"
#include "printer/printer_sink.h"
#include "screen/cp437.h"

namespace tk {
namespace {

// At most about 60 refreshes a second during continuous output.
constexpr std::int64_t kPresentIntervalMs = 16;

volatile sig_atomic_t gEndingSignal = 0;
volatile sig_atomic_t gResized = 0;
int gWakePipe[2] = {-1, -1};
struct termios gSavedTermios;
bool gHaveSavedTermios = false;
// What puts the terminal back, written out by the crash handler.
char gResetSequence[256] = "";

void wake() {
  if (gWakePipe[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
  }
}

void onEndingSignal(int sig) {
  gEndingSignal = sig;
  gPrinterInterrupt = 1;
  wake();
}

void onResize(int) {
  gResized = 1;
  wake();
}

void onCrash(int sig) {
  restoreTerminalForCrash();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
}

void appendCap(std::string& out, const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  if (cap != nullptr && cap != reinterpret_cast<char*>(-1)) out += cap;
}

// PC colour order to curses colour numbers.
short cursesColour(int pc) {
  static const short kMap[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return static_cast<short>(kMap[pc & 7] + (pc & 8));
}

bool gSixteenColours = false;

// Pair 0 is light grey on black (assume_default_colors), the most common
// pair; the slot it frees takes black on black.
short pairFor(int fg, int bg) {
  int stride = gSixteenColours ? 16 : 8;
  int index = bg * stride + (gSixteenColours ? fg : (fg & 7));
  if (index == 7) return 0;
  if (index == 0) return 7;
  return static_cast<short>(index);
}

void initColours() {
  if (!has_colors()) return;
  start_color();
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  gSixteenColours = COLORS >= 16 && COLOR_PAIRS >= 128;
  int fgCount = gSixteenColours ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < fgCount; ++fg) {
      short pair = pairFor(fg, bg);
      if (pair != 0 && pair < COLOR_PAIRS) {
        init_pair(pair, gSixteenColours ? cursesColour(fg) : cursesColour(fg & 7),
                  cursesColour(bg));
      }
    }
  }
}

void drawCell(int row, int col, const Cell& cell) {
  attr_t attrs = A_NORMAL;
  int fg = cell.fg & 15;
  if (cell.fg & 16) attrs |= A_BLINK;
  short pair = 0;
  if (has_colors()) {
    pair = pairFor(fg, cell.bg);
    if (!gSixteenColours && fg >= 8) attrs |= A_BOLD;
  } else {
    if (cell.bg != 0) attrs |= A_REVERSE;
    if (fg >= 8) attrs |= A_BOLD;
  }
  wchar_t text[2] = {static_cast<wchar_t>(cp437Glyph(cell.code)), 0};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // Curses keeps the bottom-right cell from scrolling the terminal; the
  // error it gives there for the cursor that cannot advance means nothing.
  mvadd_wch(row, col, &cc);
}

}  // namespace

void restoreTerminalForCrash() {
  if (gResetSequence[0] != '\0') {
    [[maybe_unused]] ssize_t ignored =
        ::write(STDOUT_FILENO, gResetSequence, std::strlen(gResetSequence));
  }
  if (gHaveSavedTermios) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
}

TerminalPlatform::TerminalPlatform(FileSystem& files, PrinterSink& printer)
    : files_(files), printer_(printer) {}

TerminalPlatform::~TerminalPlatform() { stop(); }

int TerminalPlatform::endingSignal() { return gEndingSignal; }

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
  std::string reset;
  appendCap(reset, "sgr0");
  appendCap(reset, "cnorm");
  appendCap(reset, "rmcup");
  std::strncpy(gResetSequence, reset.c_str(), sizeof gResetSequence - 1);

  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  install(SIGINT, onEndingSignal);
  install(SIGTERM, onEndingSignal);
  install(SIGHUP, onEndingSignal);
  install(SIGWINCH, onResize);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) install(sig, onCrash);
  handleResize();
  return true;
}

void TerminalPlatform::stop() {
  if (!started_) return;
  started_ = false;
  curs_set(1);
  endwin();
  if (gHaveSavedTermios) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  gResetSequence[0] = '\0';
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
  erase();
  if (tooSmall_) {
    attrset(A_NORMAL);
    mvaddnstr(0, 0, "Please make the terminal at least 80 columns by 25 rows.", COLS);
  }
  clearok(stdscr, TRUE);
  presentedGeneration_ = ~0ull;
  present();
}

void TerminalPlatform::present() {
  lastPresentMs_ = nowMs();
  if (tooSmall_) {
    refresh();
    return;
  }
  if (presentedGeneration_ == screen_.generation() && shownValid_) return;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& cell = screen_.at(row, col);
      if (shownValid_ && shown_.at(row, col) == cell) continue;
      drawCell(row - 1, col - 1, cell);
    }
  }
  shown_ = screen_;
  shownValid_ = true;
  presentedGeneration_ = screen_.generation();
  refresh();
}

void TerminalPlatform::checkSignals() {
  if (gEndingSignal != 0) {
    fail(ErrorCode::kTerminalGone, Location::kKeyboard,
         std::string("ended by signal ") + strsignal(gEndingSignal));
  }
  if (gResized) {
    gResized = 0;
    handleResize();
  }
}

void TerminalPlatform::pump(int timeoutMs) {
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
  int count = gWakePipe[0] >= 0 ? 2 : 1;
  int ready = ::poll(fds, count, timeoutMs);
  if (ready < 0 && errno != EINTR) {
    fail(ErrorCode::kTerminalGone, Location::kKeyboard, std::strerror(errno));
  }
  if (count == 2 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (::read(gWakePipe[0], drain, sizeof drain) > 0) {
    }
  }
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

Key TerminalPlatform::pollKeyNow() {
  std::int64_t now = nowMs();
  // The first poll after a wait shows at once what the activity that follows
  // drew first (the stop hint of a printout, say): a printer may stall
  // before the next refresh falls due.
  if (now - lastPresentMs_ >= kPresentIntervalMs || presentAtNextPoll_) {
    presentAtNextPoll_ = false;
    present();
  }
  if (!decoder_.hasKey() && now != lastPumpMs_) {
    lastPumpMs_ = now;
    pump(0);
  }
  if (decoder_.hasKey()) return decoder_.takeKey();
  // The terminal is read at most once a millisecond anyway: the next few
  // hundred items need not even look at the clock.
  quietPolls_ = 256;
  return {};
}

Key TerminalPlatform::waitKey(std::int64_t deadlineMs) {
  quietPolls_ = 0;  // keys typed behind this one are polled for at once
  presentAtNextPoll_ = true;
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
  return decoder_.hasKey() ? decoder_.takeKey() : Key();
}

Key TerminalPlatform::readKey() {
  quietPolls_ = 0;
  presentAtNextPoll_ = true;
  present();
  while (!decoder_.hasKey()) {
    auto escape = decoder_.deadline();
    int timeout = escape ? static_cast<int>(std::max<std::int64_t>(0, *escape - nowMs())) : -1;
    pump(timeout);
    if (!shownValid_) present();
  }
  return decoder_.takeKey();
}

}  // namespace tk
