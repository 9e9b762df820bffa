#include "screen/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/failure.h"
#include "base/monotonic_clock.h"
#include "base/printable.h"
#include "base/signals.h"
#include "screen/ansi_renderer.h"
#include "screen/locale_charset.h"

namespace tk {
namespace {

// At most about 60 refreshes a second during continuous output.
constexpr std::int64_t kPresentIntervalMs = 16;

struct termios gSavedTermios;
bool gHaveSavedTermios = false;
// The modes the program runs in, put back after a stop from outside.
struct termios gProgramTermios;
bool gHaveProgramTermios = false;
// What puts the terminal back, written out by the crash handler.
char gResetSequence[256] = "";

constexpr const char kSetTerm[] =
    "set TERM to this terminal's type (for example TERM=xterm-256color), or print with "
    "--print";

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

// NO_COLOR set and not empty: drawn as on a terminal without colours.
bool coloursWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour == nullptr || *noColour == '\0';
}

// Glyphs for a terminal in an 8-bit character set, with its line-drawing
// set where terminfo describes one.
void fillEightBitGlyphs(TerminalCodes& codes, const EightBitCharset& charset) {
  codes.lineDrawingOn = cap("smacs");
  codes.lineDrawingOff = cap("rmacs");
  bool lineDrawing = !codes.lineDrawingOn.empty() && !codes.lineDrawingOff.empty();
  codes.glyphs = GlyphSet::eightBit([&](char32_t ch) { return charset.byteOf(ch); },
                                    lineDrawing ? cap("acsc") : std::string());
}

// The escape strings the renderer needs, made once. `charset`: the
// terminal's 8-bit character set, or null for UTF-8. `guessed`: the
// description is a plain terminal's, taken for a type this machine does not
// know.
TerminalCodes terminalCodes(const EightBitCharset* charset, bool guessed) {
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
  codes.clear = rawCap("clear") != nullptr ? cap("clear") : codes.moveTo[0] + cap("ed");
  codes.bold = cap("bold");
  codes.blink = cap("blink");
  codes.reverse = cap("rev");
  if (coloursWanted()) fillColours(codes);
  if (charset != nullptr) fillEightBitGlyphs(codes, *charset);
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
  codes.lineDown = cap("cud1");
  // Of a repeat that writes its glyph first, the part after the glyph: the
  // glyphs here are UTF-8, more than the one byte the capability takes. An
  // 8-bit terminal writes each glyph itself, in or out of its line-drawing
  // set. A guessed description promises more than many terminals keep:
  // `ansi` has the repeat, which tmux, for one, ignores.
  if (const char* rep = rawCap("rep"); rep != nullptr && charset == nullptr && !guessed) {
    for (int n = 1; n < kScreenCols; ++n) {
      std::string both = formatted(rep, 'x', n + 1);
      if (both.size() > 1 && both[0] == 'x' && both.find('x', 1) == std::string::npos) {
        codes.repeat[n] = both.substr(1);
      }
    }
  }
  return codes;
}

void initColours() {
  if (!has_colors() || !coloursWanted()) return;
  // Curses draws nothing itself; it only puts the colours back at the end.
  start_color();
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
}

// Why the terminal of the current description cannot show the screen, or
// "" when it can.
std::string cannotDraw(const std::string& type) {
  bool clears = rawCap("clear") != nullptr || rawCap("ed") != nullptr;
  if (rawCap("cup") != nullptr && clears && tigetflag(const_cast<char*>("hc")) <= 0) return {};
  return "the terminal type '" + printable(type) +
         "' cannot place the cursor or clear the screen: " + kSetTerm;
}

// Curses set up for `type`: kReady; a type this machine has no description
// of: kUnknown; one that cannot show the screen: kCannotDraw, with `refusal`.
enum class TypeSetup { kReady, kUnknown, kCannotDraw };

TypeSetup newTermFor(const std::string& type, std::string& refusal) {
  int status = 0;
  if (type.empty() || setupterm(type.c_str(), STDOUT_FILENO, &status) != OK) {
    return TypeSetup::kUnknown;
  }
  refusal = cannotDraw(type);
  del_curterm(cur_term);
  if (!refusal.empty()) return TypeSetup::kCannotDraw;
  return newterm(type.c_str(), stdout, stdin) != nullptr ? TypeSetup::kReady : TypeSetup::kUnknown;
}

// Sets curses up for this terminal: the type TERM names where this machine
// knows it, else the system's own description of a plain terminal
// (ncurses-base ships both of these). `ansi` has the eight colours;
// its line-drawing set, though, is the PC console's font switch, which
// emulators of today ignore, so an 8-bit terminal is better served by
// `vt100`, whose DEC line-drawing set every one of them knows. Gives "" or,
// when the program cannot run on this terminal, what to tell the user;
// `guessed` tells whether it took one of those.
std::string newTermForThisTerminal(bool eightBit, bool& guessed) {
  const char* term = std::getenv("TERM");
  std::string type = term != nullptr ? term : "";
  std::string refusal;
  if (TypeSetup setup = newTermFor(type, refusal); setup != TypeSetup::kUnknown) return refusal;
  const char* const fallbacks[2] = {eightBit ? "vt100" : "ansi", eightBit ? "ansi" : "vt100"};
  for (const char* fallback : fallbacks) {
    guessed = newTermFor(fallback, refusal) == TypeSetup::kReady;
    if (guessed) return {};
  }
  std::string what =
      type.empty() ? std::string("TERM is not set")
                   : "the terminal type '" + printable(type) + "' is not known on this machine";
  return what + ", nor are the plain terminal types 'ansi' and 'vt100' (package ncurses-base): " +
         kSetTerm;
}

// The size the terminal tells, if it tells one: a new pseudo-terminal
// tells 0 by 0.
std::optional<struct winsize> terminalSize() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return size;
}

// ESCDELAY, in milliseconds, as curses programs take it: a whole number
// from 0 up; anything else leaves the program's own.
std::int64_t escapeDelayMs() {
  const char* setting = std::getenv("ESCDELAY");
  if (setting == nullptr || *setting == '\0') return KeyDecoder::kEscapeDelayMs;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(setting, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > 60000) return KeyDecoder::kEscapeDelayMs;
  return value;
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

std::string TerminalPlatform::start() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    return "the screens need a terminal as standard input and output: run the program in one, or "
           "print with --print";
  }
  std::setlocale(LC_ALL, "");
  std::string codeset = eightBitCodeset(nl_langinfo(CODESET), localeNameFromEnvironment());
  // Box drawing and blocks need a UTF-8 terminal unless the locale names an
  // 8-bit character set; most terminals are, even when the locale was left
  // unset.
  if (codeset.empty() && std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  // Curses leaves alone the signals that are handled already: these
  // handlers are the program's only ones, apart from its Ctrl-Z.
  installSignalHandlers(restoreTerminalForCrash);
  gHaveSavedTermios = ::tcgetattr(STDIN_FILENO, &gSavedTermios) == 0;
  // LINES and COLUMNS left over from a smaller window must not override
  // the size the terminal tells; they count only where it cannot tell.
  const bool sizeKnown = terminalSize().has_value();
  use_env(!sizeKnown);
  use_tioctl(sizeKnown);
  bool guessed = false;
  if (std::string refusal = newTermForThisTerminal(!codeset.empty(), guessed); !refusal.empty()) {
    restoreSignalHandlers();
    return refusal;
  }
  started_ = true;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // Ctrl-S and Ctrl-Q are keys like the others, not a freeze of all output.
  struct termios mode {};
  if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode);
    def_prog_mode();
    gProgramTermios = mode;
    gHaveProgramTermios = true;
  }
  // Keys are read from the terminal by the program itself; curses must not
  // cut a refresh short because input is waiting.
  typeahead(-1);
  leaveok(stdscr, TRUE);
  curs_set(0);
  initColours();
  // Curses sends what it set up (the alternate screen, modes) now; from here
  // on the screen is drawn directly.
  refresh();
  decoder_ = KeyDecoder(escapeDelayMs());
  std::unique_ptr<EightBitCharset> charset;
  if (!codeset.empty()) {
    charset = std::make_unique<EightBitCharset>(codeset);
    decoder_.setEightBitCharset(charset->upperHalf());
  }
  renderer_ = std::make_unique<AnsiRenderer>(terminalCodes(charset.get(), guessed));
  lineDrawingOff_ = charset ? cap("rmacs") : std::string();
  std::string reset = cap("sgr0") + lineDrawingOff_ + cap("smam") + cap("cnorm") + cap("rmcup");
  std::strncpy(gResetSequence, reset.c_str(), sizeof gResetSequence - 1);
  // What a continue after a stop from outside sends again: the shell may
  // have left the normal screen and the cursor showing meanwhile.
  enterSequence_ = cap("smcup") + cap("civis") + (charset ? cap("enacs") : std::string());
  if (charset) send(cap("enacs"), false);

  try {
    handleResize();
  } catch (const Failure&) {
    // A terminal gone already: the first read of a key finds out.
  }
  return {};
}

void TerminalPlatform::stop() {
  if (!started_) return;
  started_ = false;
  if (renderer_) {
    // Curses leaves from the bottom row and believes its cursor is there
    // already: it painted that row last.
    std::string out;
    renderer_->resetAttributes(out);
    out += lineDrawingOff_;
    out += formatted(rawCap("cup"), LINES - 1, 0);
    send(out, false);
  }
  curs_set(1);
  endwin();
  if (gHaveSavedTermios) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  gResetSequence[0] = '\0';
  gHaveProgramTermios = false;
  restoreSignalHandlers();
}

std::int64_t TerminalPlatform::nowMs() { return monotonicMs(); }

void TerminalPlatform::beep() { ::beep(); }

void TerminalPlatform::handleResize() {
  if (std::optional<struct winsize> size = terminalSize()) resizeterm(size->ws_row, size->ws_col);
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
  if (takeContinueSignal()) resumeAfterStop();
  if (takeRedrawSignal()) handleResize();
}

// Stopped from outside (SIGSTOP), the program had no say; the shell that
// took the terminal meanwhile has put its own modes back.
void TerminalPlatform::resumeAfterStop() {
  if (gHaveProgramTermios) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gProgramTermios);
  send(enterSequence_, true);
  renderer_->forget();
}

bool TerminalPlatform::keyWaiting() {
  // Keys typed while the terminal is too small to show the screen are not
  // acted on unseen.
  while (tooSmall_ && decoder_.hasKey()) {
    decoder_.takeKey();
    beep();
  }
  return decoder_.hasKey();
}

bool TerminalPlatform::pump(int timeoutMs, const WaitSet* watched) {
  // poll() passes over the wake descriptor while it is -1.
  struct pollfd fds[2 + WaitSet::kMaxWatches] = {{STDIN_FILENO, POLLIN, 0},
                                                 {signalWakeFd(), POLLIN, 0}};
  int count = 2;
  for (int i = 0; watched != nullptr && i < watched->count; ++i) {
    const WaitSet::Watch& watch = watched->watches[i];
    fds[count++] = {watch.fd, static_cast<short>(watch.output ? POLLOUT : POLLIN), 0};
  }
  int ready = ::poll(fds, count, timeoutMs);
  if (ready < 0 && errno != EINTR) {
    fail(ErrorCode::kTerminalGone, Location::kKeyboard, std::strerror(errno));
  }
  if (fds[1].revents & POLLIN) drainSignalWake();
  checkSignals();
  bool watchedReady = false;
  for (int i = 2; ready > 0 && i < count; ++i) watchedReady |= fds[i].revents != 0;
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    unsigned char bytes[256];
    ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return watchedReady;
    if (got <= 0) {
      fail(ErrorCode::kTerminalGone, Location::kKeyboard, "the terminal went away");
    }
    std::int64_t now = nowMs();
    for (ssize_t i = 0; i < got; ++i) decoder_.feed(bytes[i], now);
  }
  decoder_.tick(nowMs());
  return watchedReady;
}

KeyPoll TerminalPlatform::pollKey() {
  std::int64_t now = nowMs();
  // What a key starts (a cleared screen, then a page) goes out as one frame:
  // at the next wait, or once output has run on for a frame's time.
  if (now - lastPresentMs_ >= kPresentIntervalMs) present();
  if (!keyWaiting() && now != lastPumpMs_) {
    lastPumpMs_ = now;
    pump(0);
  }
  if (keyWaiting()) return {decoder_.takeKey()};
  // The terminal is read at most once a millisecond anyway: the next few
  // hundred items need not even look at the clock.
  return {Key(), 256};
}

bool TerminalPlatform::serveUntil(std::optional<std::int64_t> deadlineMs, const WaitSet* watched,
                                  bool keysEnd) {
  while (!(keysEnd && keyWaiting())) {
    std::int64_t now = nowMs();
    // A sequence under way ends at its own deadline, so that a lone Escape
    // is a key; one still under way at `deadlineMs` stays in the decoder,
    // and the next wait goes on with it, so it is never cut in two.
    std::optional<std::int64_t> until = deadlineMs;
    if (auto escape = decoder_.deadline(); escape && (!until || *escape < *until)) until = escape;
    int timeout = until ? static_cast<int>(std::max<std::int64_t>(0, *until - now)) : -1;
    if (pump(timeout, watched)) return true;
    if (!shownValid_) present();
    if (deadlineMs && nowMs() >= *deadlineMs) return true;
  }
  return false;
}

Key TerminalPlatform::waitKey(std::int64_t deadlineMs) {
  present();
  serveUntil(deadlineMs, nullptr, true);
  lastPresentMs_ = nowMs();
  return keyWaiting() ? decoder_.takeKey() : Key();
}

bool TerminalPlatform::waitReady(const WaitSet& watched, bool keysEnd) {
  present();
  int retryMs = watched.count == 0 && watched.retryMs < 0 ? 0 : watched.retryMs;
  std::optional<std::int64_t> retryAt;
  if (retryMs >= 0) retryAt = nowMs() + retryMs;
  return serveUntil(retryAt, &watched, keysEnd);
}

Key TerminalPlatform::readKey() {
  present();
  serveUntil(std::nullopt, nullptr, true);
  lastPresentMs_ = nowMs();
  return decoder_.takeKey();
}

}  // namespace tk
