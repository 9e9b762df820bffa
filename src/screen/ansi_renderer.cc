#include "screen/ansi_renderer.h"

#include <cstdint>
#include <utility>

#include "base/cp437.h"

namespace tk {
namespace {

// Code page 437 shows control codes as pictures, so no byte of screen text
// is ever a control.
void appendGlyph(std::string& out, std::uint8_t code) { out += cp437GlyphUtf8(code); }

}  // namespace

AnsiRenderer::AnsiRenderer(TerminalCodes codes) : codes_(std::move(codes)) {
  codes_.moveTo.resize(kScreenRows * kScreenCols);
}

void AnsiRenderer::setTerminalSize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  forget();
}

void AnsiRenderer::forget() {
  row_ = col_ = waitingRow_ = 0;
  penKnown_ = false;
}

void AnsiRenderer::resetAttributes(std::string& out) {
  out += codes_.reset;
  pen_ = Pen();
  penKnown_ = !codes_.reset.empty();
}

void AnsiRenderer::drawAll(const ScreenModel& screen, std::string& out) {
  resetAttributes(out);
  out += codes_.clear;
  row_ = col_ = 1;
  waitingRow_ = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) putCell(row, col, screen, out);
  }
}

void AnsiRenderer::drawChanges(const ScreenModel& screen, const ScreenModel& shown,
                               std::string& out) {
  for (int row = 1; row <= kScreenRows; ++row) drawRowChanges(row, screen, shown, out);
}

void AnsiRenderer::drawRowChanges(int row, const ScreenModel& screen, const ScreenModel& shown,
                                  std::string& out) {
  int blankFrom = erasableFrom(row, screen);
  int changedBlanks = 0;
  for (int col = blankFrom; col <= kScreenCols; ++col) {
    changedBlanks += !(screen.at(row, col) == shown.at(row, col));
  }
  // An erase costs its sequence and perhaps a move; each changed blank
  // written costs a byte or a move.
  bool erase = changedBlanks > static_cast<int>(codes_.clearToEnd.size());
  int last = erase ? blankFrom - 1 : kScreenCols;
  for (int col = 1; col <= last; ++col) {
    if (screen.at(row, col) == shown.at(row, col)) continue;
    putCell(row, col, screen, out);
    // A run of one glyph (a box line's edge, say) goes out as one glyph and
    // a repeat; never into the last column, where the cursor may wrap.
    int run = runFrom(row, col, std::min(last, kScreenCols - 1), screen);
    const std::string& repeat = codes_.repeat[run - 1 < kScreenCols ? run - 1 : 0];
    std::size_t glyph = cp437GlyphUtf8(screen.at(row, col).code).size();
    if (run > 1 && !repeat.empty() && repeat.size() < glyph * (run - 1) && col_ == col + 1) {
      out += repeat;
      col += run - 1;
      col_ = col + 1;
    }
  }
  if (!erase) return;
  moveTo(row, blankFrom, screen, out);
  setPen(penFor(screen.at(row, blankFrom)), out);
  out += codes_.clearToEnd;
}

int AnsiRenderer::runFrom(int row, int col, int last, const ScreenModel& screen) const {
  const Cell& first = screen.at(row, col);
  int end = col;
  while (end < last && screen.at(row, end + 1) == first) ++end;
  return end - col + 1;
}

// Blanks show only their background, so an erase makes any run of them
// that shares one: in the current background on a terminal that erases in
// it, else only where that is the terminal's own. A reversed blank shows
// its foreground and is written.
int AnsiRenderer::erasableFrom(int row, const ScreenModel& screen) const {
  if (codes_.clearToEnd.empty() || cols_ > kScreenCols) return kScreenCols + 1;
  int from = kScreenCols + 1;
  for (int col = kScreenCols; col >= 1; --col) {
    const Cell& cell = screen.at(row, col);
    Pen pen = penFor(cell);
    bool blank = cp437Glyph(cell.code) == U' ';
    bool background = codes_.eraseKeepsBackground ? true : pen.bg < 0;
    if (!blank || pen.reverse || !background) break;
    if (col < kScreenCols && pen.bg != penFor(screen.at(row, col + 1)).bg) break;
    from = col;
  }
  return from;
}

void AnsiRenderer::drawNotice(std::string_view text, std::string& out) {
  resetAttributes(out);
  out += codes_.clear;
  // The notice is the program's own plain text; it stops short of the
  // bottom-right corner of a one-row terminal.
  std::size_t room = static_cast<std::size_t>(rows_ > 1 ? cols_ : cols_ - 1);
  out += text.substr(0, room);
  row_ = col_ = waitingRow_ = 0;
}

AnsiRenderer::Pen AnsiRenderer::penFor(const Cell& cell) const {
  Pen pen;
  int fg = cell.fg & 15;
  pen.blink = (cell.fg & 16) != 0;
  switch (codes_.depth) {
    case ColourDepth::kSixteen:
      pen.fg = fg;
      pen.bg = cell.bg & 7;
      break;
    case ColourDepth::kEight:
      pen.fg = fg & 7;
      pen.bg = cell.bg & 7;
      pen.bold = fg >= 8;
      break;
    case ColourDepth::kNone:
      pen.reverse = cell.bg != 0;
      pen.bold = fg >= 8;
      break;
  }
  return pen;
}

void AnsiRenderer::setPen(const Pen& pen, std::string& out) {
  if (penKnown_ && pen == pen_) return;
  // Attributes are only ever turned off all at once.
  bool dropped =
      (pen_.bold && !pen.bold) || (pen_.blink && !pen.blink) || (pen_.reverse && !pen.reverse);
  if (!penKnown_ || dropped) resetAttributes(out);
  if (pen.bold && !pen_.bold) out += codes_.bold;
  if (pen.blink && !pen_.blink) out += codes_.blink;
  if (pen.reverse && !pen_.reverse) out += codes_.reverse;
  if (pen.fg >= 0 && pen.fg != pen_.fg) out += codes_.fg[pen.fg];
  if (pen.bg >= 0 && pen.bg != pen_.bg) out += codes_.bg[pen.bg];
  pen_ = pen;
  penKnown_ = true;
}

void AnsiRenderer::moveTo(int row, int col, const ScreenModel& screen, std::string& out) {
  if (row_ == row && col_ == col) return;
  const std::string& absolute = codes_.moveTo[(row - 1) * kScreenCols + col - 1];
  if (row_ == row && col_ > 0 && col_ < col) {
    Step step = stepRight(row, col_, col, screen);
    if (step.size < absolute.size()) {
      takeStep(step, row, col, screen, out);
      return;
    }
  }
  // The next row, as text goes on from line to line: from a known place, or
  // from just past the end of the row above on a terminal whose cursor waits
  // there.
  bool below = row_ > 0 ? row == row_ + 1 : waitingRow_ > 0 && row == waitingRow_ + 1;
  std::size_t newLine = codes_.carriageReturn.size() + codes_.lineDown.size();
  if (below && !codes_.carriageReturn.empty() && !codes_.lineDown.empty()) {
    Step step = col > 1 ? stepRight(row, 1, col, screen) : Step{0, false};
    if (newLine + step.size < absolute.size()) {
      out += codes_.carriageReturn;
      out += codes_.lineDown;
      row_ = row;
      col_ = 1;
      waitingRow_ = 0;
      if (col > 1) takeStep(step, row, col, screen, out);
      return;
    }
  }
  bool home = row == 1 && col == 1 && !codes_.home.empty() && codes_.home.size() < absolute.size();
  out += home ? codes_.home : absolute;
  row_ = row;
  col_ = col;
  waitingRow_ = 0;
}

// Cells on the way that the terminal shows in the current pen can simply be
// written again, where that is shorter than a move.
AnsiRenderer::Step AnsiRenderer::stepRight(int row, int from, int to,
                                           const ScreenModel& screen) const {
  const std::string& move = codes_.right[to - from];
  std::size_t best = move.empty() ? SIZE_MAX : move.size();
  std::size_t run = 0;
  bool same = penKnown_;
  for (int c = from; same && c < to && run < best; ++c) {
    const Cell& cell = screen.at(row, c);
    same = penFor(cell) == pen_;
    run += cp437GlyphUtf8(cell.code).size();
  }
  if (same && run < best) return {run, true};
  return {best, false};
}

void AnsiRenderer::takeStep(Step step, int row, int to, const ScreenModel& screen,
                            std::string& out) {
  if (step.rewrite) {
    for (int c = col_; c < to; ++c) appendGlyph(out, screen.at(row, c).code);
  } else {
    out += codes_.right[to - col_];
  }
  col_ = to;
}

void AnsiRenderer::putGlyph(int col, const Cell& cell, std::string& out) {
  appendGlyph(out, cell.code);
  // After the last column the cursor waits or wraps, depending on the
  // terminal: the next cell is reached by a move.
  if (col < cols_) {
    col_ = col + 1;
    waitingRow_ = 0;
  } else {
    int row = row_;
    row_ = col_ = waitingRow_ = 0;
    if (codes_.autoMargin && codes_.lastColumnWaits) waitingRow_ = row;
  }
}

void AnsiRenderer::putCell(int row, int col, const ScreenModel& screen, std::string& out) {
  if (row == rows_ && col == cols_ && codes_.autoMargin) {
    putCorner(row, col, screen, out);
    return;
  }
  const Cell& cell = screen.at(row, col);
  moveTo(row, col, screen, out);
  setPen(penFor(cell), out);
  putGlyph(col, cell, out);
}

// A glyph in the bottom-right corner of a terminal that wraps would scroll
// the whole screen. With wrapping turned off for that one glyph it cannot;
// else the glyph goes one column to the left and the glyph that belongs
// there is inserted before it, pushing it into the corner.
void AnsiRenderer::putCorner(int row, int col, const ScreenModel& screen, std::string& out) {
  const Cell& cell = screen.at(row, col);
  bool canInsert =
      (!codes_.insertOn.empty() && !codes_.insertOff.empty()) || !codes_.insertChar.empty();
  if (!codes_.marginsOff.empty() && !codes_.marginsOn.empty()) {
    moveTo(row, col, screen, out);
    setPen(penFor(cell), out);
    out += codes_.marginsOff;
    appendGlyph(out, cell.code);
    out += codes_.marginsOn;
  } else if (canInsert && col > 1) {
    const Cell& left = screen.at(row, col - 1);
    moveTo(row, col - 1, screen, out);
    setPen(penFor(cell), out);
    appendGlyph(out, cell.code);
    row_ = col_ = waitingRow_ = 0;
    moveTo(row, col - 1, screen, out);
    bool mode = !codes_.insertOn.empty() && !codes_.insertOff.empty();
    out += mode ? codes_.insertOn : codes_.insertChar;
    setPen(penFor(left), out);
    appendGlyph(out, left.code);
    if (mode) out += codes_.insertOff;
  } else if (codes_.lastColumnWaits) {
    moveTo(row, col, screen, out);
    setPen(penFor(cell), out);
    appendGlyph(out, cell.code);
  }
  // Else the corner keeps what it showed: nothing can reach it safely.
  row_ = col_ = waitingRow_ = 0;
}

}  // namespace tk
