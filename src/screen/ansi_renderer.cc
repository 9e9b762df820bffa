#include "screen/ansi_renderer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/cp437.h"

namespace tk {

std::vector<std::string> wrapWords(std::string_view text, int width) {
  std::vector<std::string> lines;
  auto room = static_cast<std::size_t>(std::max(width, 1));
  while (!text.empty()) {
    std::size_t cut = text.size() <= room ? text.size() : text.rfind(' ', room);
    if (cut == std::string_view::npos || cut == 0) cut = std::min(room, text.size());
    std::string_view line = text.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return lines;
}

AnsiRenderer::AnsiRenderer(TerminalCodes codes) : codes_(std::move(codes)) {
  codes_.moveTo.resize(kScreenRows * kScreenCols);
  if (codes_.glyphs.utf8()) lineDrawing_ = LineDrawing::kOff;
}

void AnsiRenderer::setTerminalSize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  forget();
}

void AnsiRenderer::forget() {
  row_ = col_ = waitingRow_ = 0;
  penKnown_ = false;
  if (!codes_.glyphs.utf8()) lineDrawing_ = LineDrawing::kUnsure;
}

void AnsiRenderer::resetAttributes(std::string& out) {
  out += codes_.reset;
  pen_ = Pen();
  penKnown_ = !codes_.reset.empty();
  // Most terminals leave the line-drawing set in the reset (sgr0 holds
  // rmacs); where that cannot be seen, the next glyph says which set it is.
  bool resetEndsIt =
      codes_.glyphs.utf8() || (!codes_.lineDrawingOff.empty() &&
                               codes_.reset.find(codes_.lineDrawingOff) != std::string::npos);
  if (resetEndsIt) {
    lineDrawing_ = LineDrawing::kOff;
  } else if (lineDrawing_ == LineDrawing::kOn) {
    lineDrawing_ = LineDrawing::kUnsure;
  }
}

// Code page 437 shows control codes as pictures, so no byte of screen text
// is ever a control.
void AnsiRenderer::appendGlyph(std::uint8_t code, std::string& out) {
  LineDrawing wanted = codes_.glyphs.lineDrawing(code) ? LineDrawing::kOn : LineDrawing::kOff;
  if (wanted != lineDrawing_) {
    out += wanted == LineDrawing::kOn ? codes_.lineDrawingOn : codes_.lineDrawingOff;
    lineDrawing_ = wanted;
  }
  out += codes_.glyphs.bytes(code);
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
    std::size_t glyph = codes_.glyphs.bytes(screen.at(row, col).code).size();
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
  if (lineDrawing_ != LineDrawing::kOff) {
    out += codes_.lineDrawingOff;
    lineDrawing_ = LineDrawing::kOff;
  }
  out += codes_.clear;
  // The notice is the program's own plain text, one line to a row; it stops
  // short of the bottom-right corner.
  std::vector<std::string> lines = wrapWords(text, cols_);
  for (int row = 1; row <= std::min<int>(rows_, lines.size()) && row <= kScreenRows; ++row) {
    std::string_view line = lines[row - 1];
    if (row == rows_ && static_cast<int>(line.size()) >= cols_) line.remove_suffix(1);
    if (row > 1) out += codes_.moveTo[(row - 1) * kScreenCols];
    out += line;
  }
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
  if (codes_.glyphs.reversed(cell.code)) pen.reverse = !pen.reverse;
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

// Cells on the way that the terminal shows in the current pen and set can
// simply be written again, where that is shorter than a move.
AnsiRenderer::Step AnsiRenderer::stepRight(int row, int from, int to,
                                           const ScreenModel& screen) const {
  const std::string& move = codes_.right[to - from];
  std::size_t best = move.empty() ? SIZE_MAX : move.size();
  std::size_t run = 0;
  bool same = penKnown_;
  for (int c = from; same && c < to && run < best; ++c) {
    const Cell& cell = screen.at(row, c);
    LineDrawing set = codes_.glyphs.lineDrawing(cell.code) ? LineDrawing::kOn : LineDrawing::kOff;
    same = penFor(cell) == pen_ && set == lineDrawing_;
    run += codes_.glyphs.bytes(cell.code).size();
  }
  if (same && run < best) return {run, true};
  return {best, false};
}

void AnsiRenderer::takeStep(Step step, int row, int to, const ScreenModel& screen,
                            std::string& out) {
  if (step.rewrite) {
    for (int c = col_; c < to; ++c) appendGlyph(screen.at(row, c).code, out);
  } else {
    out += codes_.right[to - col_];
  }
  col_ = to;
}

void AnsiRenderer::putGlyph(int col, const Cell& cell, std::string& out) {
  appendGlyph(cell.code, out);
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
    appendGlyph(cell.code, out);
    out += codes_.marginsOn;
  } else if (canInsert && col > 1) {
    const Cell& left = screen.at(row, col - 1);
    moveTo(row, col - 1, screen, out);
    setPen(penFor(cell), out);
    appendGlyph(cell.code, out);
    row_ = col_ = waitingRow_ = 0;
    moveTo(row, col - 1, screen, out);
    bool mode = !codes_.insertOn.empty() && !codes_.insertOff.empty();
    out += mode ? codes_.insertOn : codes_.insertChar;
    setPen(penFor(left), out);
    appendGlyph(left.code, out);
    if (mode) out += codes_.insertOff;
  } else if (codes_.lastColumnWaits) {
    moveTo(row, col, screen, out);
    setPen(penFor(cell), out);
    appendGlyph(cell.code, out);
  }
  // Else the corner keeps what it showed: nothing can reach it safely.
  row_ = col_ = waitingRow_ = 0;
}

}  // namespace tk
