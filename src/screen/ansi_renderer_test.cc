#include "screen/ansi_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.h"

namespace tk {
namespace {

// The ANSI number of each PC colour: ANSI counts red before blue.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Corner {
  bool margins = true;     // wrapping can be switched off
  bool insertMode = true;  // insert mode exists
  bool insertChar = true;  // one blank can be inserted
};

TerminalCodes ansiCodes(ColourDepth depth, Corner corner, bool lastColumnWaits, bool erases = true,
                        bool eraseKeepsBackground = true) {
  TerminalCodes codes;
  codes.depth = depth;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      codes.moveTo.push_back("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
    }
  }
  for (int n = 1; n < kScreenCols; ++n) codes.right[n] = "\x1b[" + std::to_string(n) + "C";
  codes.reset = "\x1b[m";
  codes.clear = "\x1b[H\x1b[2J";
  codes.bold = "\x1b[1m";
  codes.blink = "\x1b[5m";
  codes.reverse = "\x1b[7m";
  if (depth != ColourDepth::kNone) {
    for (int pc = 0; pc < 16; ++pc) {
      codes.fg[pc] = "\x1b[" + std::to_string((pc < 8 ? 30 : 90) + kAnsiOf[pc & 7]) + "m";
    }
    for (int pc = 0; pc < 8; ++pc) codes.bg[pc] = "\x1b[" + std::to_string(40 + kAnsiOf[pc]) + "m";
  }
  codes.lastColumnWaits = lastColumnWaits;
  if (corner.margins) {
    codes.marginsOff = "\x1b[?7l";
    codes.marginsOn = "\x1b[?7h";
  }
  if (corner.insertMode) {
    codes.insertOn = "\x1b[4h";
    codes.insertOff = "\x1b[4l";
  }
  if (corner.insertChar) codes.insertChar = "\x1b[@";
  if (erases) {
    codes.clearToEnd = "\x1b[K";
    codes.carriageReturn = "\r";
    codes.home = "\x1b[H";
    for (int n = 1; n < kScreenCols; ++n) codes.repeat[n] = "\x1b[" + std::to_string(n) + "b";
    codes.lineDown = "\n";
  }
  codes.eraseKeepsBackground = eraseKeepsBackground;
  return codes;
}

struct Shown {
  char32_t ch = U' ';
  int fg = -1;  // ANSI colour number, -1 the terminal's own
  int bg = -1;
  bool bold = false, blink = false, reverse = false;
};

// A strict little ANSI terminal: it knows exactly the sequences above, wraps
// and scrolls as a real one does, and records anything it was not meant to
// get.
class Emulator {
 public:
  Emulator(int rows, int cols, bool lastColumnWaits, bool eraseKeepsBackground = true)
      : rows_(rows),
        cols_(cols),
        waits_(lastColumnWaits),
        bce_(eraseKeepsBackground),
        grid_(rows * cols) {}

  // A Latin-1 terminal: one byte a character, 0x80-0x9F control codes, and
  // the VT100 line-drawing set chosen by ESC ( 0 and left by ESC ( B.
  void speakLatin1() { latin1_ = true; }

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = escape(bytes, i + 1);
      } else if (byte == '\r') {
        col_ = 1;
        pending_ = false;
        ++i;
      } else if (byte == '\n') {
        if (row_ == rows_) faults.push_back("line feed on the last row");
        row_ = std::min(rows_, row_ + 1);
        pending_ = false;
        ++i;
      } else if (byte < 0x20 || byte == 0x7f) {
        faults.push_back("control byte " + std::to_string(byte));
        ++i;
      } else {
        i = glyph(bytes, i);
      }
    }
  }

  const Shown& at(int row, int col) const { return grid_[(row - 1) * cols_ + col - 1]; }

  std::vector<std::string> faults;

 private:
  std::size_t escape(const std::string& bytes, std::size_t i) {
    if (latin1_ && i + 1 < bytes.size() && bytes[i] == '(' &&
        (bytes[i + 1] == '0' || bytes[i + 1] == 'B')) {
      lineDrawing_ = bytes[i + 1] == '0';
      return i + 2;
    }
    if (i >= bytes.size() || bytes[i] != '[') {
      faults.push_back("escape without [");
      return i;
    }
    std::string params;
    for (++i; i < bytes.size() && (std::isdigit(bytes[i]) || bytes[i] == ';' || bytes[i] == '?');
         ++i) {
      params += bytes[i];
    }
    if (i >= bytes.size()) {
      faults.push_back("cut sequence");
      return i;
    }
    control(params, bytes[i]);
    return i + 1;
  }

  static std::vector<int> numbers(const std::string& params) {
    std::vector<int> out{0};
    for (char c : params) {
      if (c == ';') {
        out.push_back(0);
      } else if (std::isdigit(c)) {
        out.back() = out.back() * 10 + (c - '0');
      }
    }
    return out;
  }

  void control(const std::string& params, char final) {
    std::vector<int> n = numbers(params);
    if (final == 'H') {
      row_ = std::max(1, n[0]);
      col_ = n.size() > 1 ? std::max(1, n[1]) : 1;
      pending_ = false;
    } else if (final == 'C') {
      col_ = std::min(cols_, col_ + std::max(1, n[0]));
      pending_ = false;
    } else if (final == 'J' && params == "2") {
      for (Shown& cell : grid_) cell = Shown{U' ', pen_.fg, pen_.bg};
    } else if (final == 'b') {
      if (last_ == 0) faults.push_back("repeat without a glyph");
      for (int k = 0; k < std::max(1, n[0]); ++k) put(last_);
    } else if (final == 'K' && params.empty()) {
      // Blanks that keep only the background, and that only with bce.
      for (int col = col_; col <= cols_; ++col) {
        grid_[(row_ - 1) * cols_ + col - 1] = Shown{U' ', -1, bce_ ? pen_.bg : -1};
      }
      pending_ = false;
    } else if (final == 'm') {
      for (int p : n) sgr(p);
    } else if ((final == 'h' || final == 'l') && (params == "?7" || params == "4")) {
      (params == "4" ? insert_ : wrap_) = final == 'h';
    } else if (final == '@' && params.empty()) {
      insertBlank();
    } else {
      faults.push_back("unknown sequence " + params + final);
    }
  }

  void sgr(int p) {
    if (p == 0) {
      pen_ = Shown();
    } else if (p == 1) {
      pen_.bold = true;
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p == 7) {
      pen_.reverse = true;
    } else if (p >= 30 && p <= 37) {
      pen_.fg = p - 30;
    } else if (p >= 90 && p <= 97) {
      pen_.fg = p - 90 + 8;
    } else if (p >= 40 && p <= 47) {
      pen_.bg = p - 40;
    } else {
      faults.push_back("unknown attribute " + std::to_string(p));
    }
  }

  std::size_t glyph(const std::string& bytes, std::size_t i) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (latin1_) {
      if (lead >= 0x80 && lead < 0xA0) {
        faults.push_back("C1 control byte " + std::to_string(lead));
      } else if (lineDrawing_ && lead >= 0x60 && lead < 0x7F) {
        put(kLineDrawing[lead - 0x60]);
      } else {
        put(lead);
      }
      return i + 1;
    }
    int size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t ch = size == 1 ? lead : lead & (0x7F >> size);
    for (int k = 1; k < size; ++k) ch = (ch << 6) | (bytes[i + k] & 0x3F);
    put(ch);
    return i + size;
  }

  void newLine() {
    col_ = 1;
    if (row_ < rows_) {
      ++row_;
      return;
    }
    faults.push_back("scrolled");
    grid_.erase(grid_.begin(), grid_.begin() + cols_);
    grid_.resize(rows_ * cols_);
  }

  void insertBlank() {
    Shown* line = &grid_[(row_ - 1) * cols_];
    for (int c = cols_ - 1; c >= col_; --c) line[c] = line[c - 1];
    line[col_ - 1] = Shown();
  }

  void put(char32_t ch) {
    last_ = ch;
    if (pending_ && wrap_) newLine();
    pending_ = false;
    if (insert_) insertBlank();
    Shown cell = pen_;
    cell.ch = ch;
    grid_[(row_ - 1) * cols_ + col_ - 1] = cell;
    if (col_ < cols_) {
      ++col_;
    } else if (wrap_) {
      if (waits_) {
        pending_ = true;
      } else {
        newLine();
      }
    }
  }

  static constexpr char32_t kLineDrawing[] = U"◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·";

  bool latin1_ = false;
  bool lineDrawing_ = false;
  int rows_, cols_;
  bool waits_;
  bool bce_;
  char32_t last_ = 0;  // the glyph written last, for a repeat
  std::vector<Shown> grid_;
  int row_ = 1, col_ = 1;
  bool pending_ = false, wrap_ = true, insert_ = false;
  Shown pen_;
};

// What a cell of the model must look like at each colour depth.
Shown expected(const Cell& cell, ColourDepth depth) {
  Shown want;
  want.ch = cp437Glyph(cell.code);
  int fg = cell.fg & 15;
  want.blink = (cell.fg & 16) != 0;
  if (depth == ColourDepth::kSixteen) {
    want.fg = kAnsiOf[fg & 7] + (fg & 8);
    want.bg = kAnsiOf[cell.bg];
  } else if (depth == ColourDepth::kEight) {
    want.fg = kAnsiOf[fg & 7];
    want.bg = kAnsiOf[cell.bg];
    want.bold = fg >= 8;
  } else {
    want.bold = fg >= 8;
    want.reverse = cell.bg != 0;
  }
  return want;
}

// On a Latin-1 terminal: the glyph itself where Latin-1 has it, a box line
// or shade from the line-drawing set, the full block as a reversed blank,
// else a plain ASCII character in its place.
bool fitsOnLatin1(const Shown& got, Shown want, std::uint8_t code) {
  std::u32string_view lineDrawn = U"─│┌┐└┘├┤┬┴┼▒";
  char32_t ch = want.ch;
  bool box = (ch >= U'─' && ch <= U'╬') || (ch >= U'░' && ch <= U'▓');
  if (code == 219) {
    want.ch = U' ';
    want.reverse = !want.reverse;
  }
  bool glyph = ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF) || code == 219 ? got.ch == want.ch
               : box ? lineDrawn.find(got.ch) != std::u32string_view::npos
                     : got.ch >= 0x20 && got.ch < 0x7F;
  // A blank shows its background, or its foreground when reversed.
  bool blank = want.ch == U' ' && !want.reverse;
  return glyph && got.bg == want.bg && got.reverse == want.reverse &&
         (blank || (got.fg == want.fg && got.bold == want.bold && got.blink == want.blink));
}

void expectShows(const Emulator& term, const ScreenModel& screen, ColourDepth depth,
                 const std::string& what, bool latin1 = false) {
  EXPECT_EQ(std::vector<std::string>(), term.faults) << what;
  int wrong = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      Shown want = expected(screen.at(row, col), depth);
      const Shown& got = term.at(row, col);
      // A blank shows its background, or its foreground when reversed.
      bool blank = want.ch == U' ' && !want.reverse;
      bool same = latin1 ? fitsOnLatin1(got, want, screen.at(row, col).code)
                         : got.ch == want.ch && got.bg == want.bg && got.reverse == want.reverse &&
                               (blank || (got.fg == want.fg && got.bold == want.bold &&
                                          got.blink == want.blink));
      if (!same && ++wrong <= 3) ADD_FAILURE() << what << ": cell " << row << "," << col;
    }
  }
}

// A screen of random codes (control codes included) in random colours,
// written through to the bottom-right corner.
void scribble(ScreenModel& screen, std::mt19937& random, int cells) {
  for (int i = 0; i < cells; ++i) {
    int row = 1 + static_cast<int>(random() % kScreenRows);
    int col = 1 + static_cast<int>(random() % kScreenCols);
    if (i == 0) row = kScreenRows, col = kScreenCols;
    screen.moveTo(row, col);
    screen.setColours(static_cast<int>(random() % 32), static_cast<int>(random() % 8));
    // Runs of a few cells, as text comes.
    int length = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < length && screen.col() <= kScreenCols; ++k) {
      screen.put(static_cast<std::uint8_t>(random() % 256));
    }
  }
}

// Lines of text as pages bring them: a row rewritten from column 1 with a
// line of random length and blanks after it, now and then in two colours.
void writeLines(ScreenModel& screen, std::mt19937& random, int lines) {
  auto colours = [&] {
    screen.setColours(static_cast<int>(random() % 16), static_cast<int>(random() % 2) * 4);
  };
  for (int i = 0; i < lines; ++i) {
    int row = 1 + static_cast<int>(random() % kScreenRows);
    screen.moveTo(row, 1);
    colours();
    int length = static_cast<int>(random() % (kScreenCols + 1));
    int recolour = random() % 3 == 0 ? length + static_cast<int>(random() % 10) : 0;
    for (int col = 1; col <= kScreenCols; ++col) {
      if (col == recolour) colours();
      screen.put(col <= length ? static_cast<std::uint8_t>('a' + random() % 26) : ' ');
    }
  }
}

// A Latin-1 terminal with xterm's line-drawing map; `resetEndsIt`: its
// reset (sgr0) leaves the line-drawing set too, as xterm's does.
enum class Latin1 { kNo, kResetEndsLineDrawing, kResetKeepsLineDrawing };

struct Variant {
  const char* name;
  ColourDepth depth;
  Corner corner;
  bool lastColumnWaits;
  int rows, cols;
  bool erases;                // the terminal can erase to the end of a row
  bool eraseKeepsBackground;  // ... in the current background (bce)
  Latin1 latin1 = Latin1::kNo;
};

const Variant kVariants[] = {
    {"16 colours, wrap switchable", ColourDepth::kSixteen, {}, true, 25, 80, true, true},
    {"8 colours, insert mode",
     ColourDepth::kEight,
     {false, true, false},
     false,
     25,
     80,
     true,
     false},
    {"no colours, insert a blank",
     ColourDepth::kNone,
     {false, false, true},
     false,
     25,
     80,
     true,
     false},
    {"last column waits", ColourDepth::kSixteen, {false, false, false}, true, 25, 80, false, false},
    {"larger terminal", ColourDepth::kSixteen, {false, false, false}, false, 30, 100, true, true},
    {"Latin-1, reset ends line drawing",
     ColourDepth::kSixteen,
     {},
     true,
     25,
     80,
     true,
     true,
     Latin1::kResetEndsLineDrawing},
    {"Latin-1, no colours, reset keeps line drawing",
     ColourDepth::kNone,
     {false, true, false},
     false,
     25,
     80,
     true,
     false,
     Latin1::kResetKeepsLineDrawing},
};

TerminalCodes variantCodes(const Variant& v) {
  TerminalCodes codes =
      ansiCodes(v.depth, v.corner, v.lastColumnWaits, v.erases, v.eraseKeepsBackground);
  if (v.latin1 == Latin1::kNo) return codes;
  auto latin1 = [](char32_t ch) -> std::uint8_t { return ch >= 0xA0 && ch <= 0xFF ? ch : 0; };
  codes.glyphs = GlyphSet::eightBit(latin1, "aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
  codes.lineDrawingOn = "\x1b(0";
  codes.lineDrawingOff = "\x1b(B";
  if (v.latin1 == Latin1::kResetEndsLineDrawing) codes.reset = "\x1b(B\x1b[m";
  return codes;
}

TEST(AnsiRenderer, FullScreensAndTheirChangesShowExactlyWithoutScrolling) {
  for (const Variant& v : kVariants) {
    std::mt19937 random(7);
    AnsiRenderer renderer(variantCodes(v));
    renderer.setTerminalSize(v.rows, v.cols);
    Emulator term(v.rows, v.cols, v.lastColumnWaits, v.eraseKeepsBackground);
    bool latin1 = v.latin1 != Latin1::kNo;
    if (latin1) term.speakLatin1();
    // Junk left by whatever ran before is cleared away.
    term.feed(latin1 ? "\x1b[1;5;7;91;42m\x1b(0junk" : "\x1b[1;5;7;91;42mjunk");
    ScreenModel shown;
    scribble(shown, random, 600);
    std::string out;
    renderer.drawAll(shown, out);
    term.feed(out);
    expectShows(term, shown, v.depth, std::string(v.name) + ", whole screen", latin1);
    for (int step = 0; step < 40; ++step) {
      ScreenModel next = shown;
      if (step % 2 == 0) {
        scribble(next, random, 1 + step * 3);
      } else {
        writeLines(next, random, 1 + step);
      }
      out.clear();
      renderer.drawChanges(next, shown, out);
      term.feed(out);
      expectShows(term, next, v.depth, std::string(v.name) + ", step " + std::to_string(step),
                  latin1);
      shown = next;
    }
  }
}

TEST(AnsiRenderer, NothingReachesTheCornerWhenNothingCanKeepItFromScrolling) {
  AnsiRenderer renderer(ansiCodes(ColourDepth::kSixteen, {false, false, false}, false));
  Emulator term(kScreenRows, kScreenCols, false);
  ScreenModel screen;
  screen.moveTo(kScreenRows, 1);
  screen.write(std::string(kScreenCols, 'x'));
  std::string out;
  renderer.drawAll(screen, out);
  term.feed(out);
  EXPECT_EQ(std::vector<std::string>(), term.faults);
  EXPECT_EQ(U'x', term.at(kScreenRows, kScreenCols - 1).ch);
  EXPECT_EQ(U' ', term.at(kScreenRows, kScreenCols).ch);
}

TEST(AnsiRenderer, SendsOnlyWhatChanged) {
  AnsiRenderer renderer(ansiCodes(ColourDepth::kSixteen, {}, true));
  ScreenModel shown;
  std::string out;
  renderer.drawAll(shown, out);

  out.clear();
  renderer.drawChanges(shown, shown, out);
  EXPECT_EQ("", out);

  // One cell: a move, its colours, its glyph.
  ScreenModel next = shown;
  next.moveTo(3, 10);
  next.setColours(14, 1);
  next.write("A");
  out.clear();
  renderer.drawChanges(next, shown, out);
  EXPECT_EQ("\x1b[3;10H\x1b[93m\x1b[44mA", out);

  // Same colours further along the row: a short step or the cells between,
  // never the colours again.
  ScreenModel after = next;
  after.moveTo(3, 12);
  after.write("B");
  after.moveTo(3, 40);
  after.write("C");
  out.clear();
  renderer.drawChanges(after, next, out);
  EXPECT_EQ(
      "\x1b[1C"
      "B\x1b[27CC",
      out);
}

TEST(AnsiRenderer, NoticeWrapsSoTheWholeSentenceShowsAtAnyWidth) {
  const std::string notice = "Please make the terminal at least 80 columns by 25 rows.";
  const std::pair<int, int> sizes[] = {{10, 20}, {3, 20}, {25, 33}, {24, 55},
                                       {25, 79}, {1, 80}, {2, 56}};
  for (auto [rows, cols] : sizes) {
    AnsiRenderer renderer(ansiCodes(ColourDepth::kSixteen, {false, false, false}, false));
    renderer.setTerminalSize(rows, cols);
    Emulator term(rows, cols, false);
    std::string out;
    renderer.drawNotice(notice, out);
    term.feed(out);
    EXPECT_EQ(std::vector<std::string>(), term.faults) << rows << "x" << cols;
    std::string shown;
    for (int row = 1; row <= rows; ++row) {
      std::string line;
      for (int col = 1; col <= cols; ++col) line += static_cast<char>(term.at(row, col).ch);
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) shown += (shown.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(shown, notice) << rows << "x" << cols;
  }
}

TEST(AnsiRenderer, WrapWordsBreaksBetweenWordsWhereItCan) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(wrapWords("Please make the terminal larger.", 20),
            (Lines{"Please make the", "terminal larger."}));
  EXPECT_EQ(wrapWords("one  two", 4), (Lines{"one", "two"}));
  EXPECT_EQ(wrapWords("abcdefghij", 4), (Lines{"abcd", "efgh", "ij"}));
  EXPECT_EQ(wrapWords("", 10), Lines{});
}

// A page that replaces the one before: each row's text, its end erased in
// one sequence where the old text was longer, and the next row reached by
// a carriage return and a line feed. Without bce the terminal would erase
// in its own background, so the blanks of a coloured screen are written.
TEST(AnsiRenderer, ShorterLinesAreErasedToTheirEnd) {
  for (bool bce : {true, false}) {
    AnsiRenderer renderer(ansiCodes(ColourDepth::kSixteen, {}, true, true, bce));
    Emulator term(kScreenRows, kScreenCols, true, bce);
    ScreenModel shown;
    shown.moveTo(3, 1);
    shown.write(std::string(70, 'x'));
    shown.moveTo(4, 1);
    shown.write(std::string(60, 'y'));
    std::string out;
    renderer.drawAll(shown, out);
    term.feed(out);

    ScreenModel next = shown;
    next.moveTo(3, 1);
    next.write("short" + std::string(75, ' '));
    next.moveTo(4, 1);
    next.write("line" + std::string(76, ' '));
    out.clear();
    renderer.drawChanges(next, shown, out);
    term.feed(out);
    expectShows(term, next, ColourDepth::kSixteen, bce ? "bce" : "no bce");
    if (bce) {
      EXPECT_EQ("\x1b[3;1Hshort\x1b[K\r\nline\x1b[K", out);
    } else {
      EXPECT_EQ(std::string::npos, out.find("\x1b[K"));
    }
  }
}

// A run of one glyph, a box line's say, is the glyph and a repeat; the
// repeat stops short of the last column.
TEST(AnsiRenderer, RunsOfOneGlyphAreRepeated) {
  AnsiRenderer renderer(ansiCodes(ColourDepth::kSixteen, {}, true));
  Emulator term(kScreenRows, kScreenCols, true);
  ScreenModel shown;
  std::string out;
  renderer.drawAll(shown, out);
  term.feed(out);
  ScreenModel next = shown;
  next.moveTo(5, 1);
  next.write(std::string(40, '\xCD') + "ab");
  next.moveTo(6, 1);
  next.write(std::string(kScreenCols, '\xC4'));
  out.clear();
  renderer.drawChanges(next, shown, out);
  term.feed(out);
  expectShows(term, next, ColourDepth::kSixteen, "box lines");
  EXPECT_EQ(0u, out.find("\x1b[5;1H\u2550\x1b[39bab\r\n\u2500\x1b[78b"));
}

}  // namespace
}  // namespace tk
