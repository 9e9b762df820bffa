#include "screen/ansi_renderer.h"

#include <algorithm>
#include <utility>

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
  row_ = col_ = 0;
  penKnown_ = false;
  if (!codes_.glyphs.utf8()) lineDrawing_ = LineDrawing::kUnknown;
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
    lineDrawing_ = LineDrawing::kUnknown;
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
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) putCell(row, col, screen, out);
  }
}

void AnsiRenderer::drawChanges(const ScreenModel& screen, const ScreenModel& shown,
                               std::string& out) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      if (!(screen.at(row, col) == shown.at(row, col))) putCell(row, col, screen, out);
    }
  }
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
  row_ = col_ = 0;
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
    const std::string& step = codes_.right[col - col_];
    std::size_t best = absolute.size();
    if (!step.empty() && step.size() < best) best = step.size();
    // Cells on the way that the terminal shows in the current pen can
    // simply be written again, when that is shorter than a move.
    std::size_t run = 0;
    bool same = penKnown_;
    for (int c = col_; same && c < col && run < best; ++c) {
      const Cell& cell = screen.at(row, c);
      LineDrawing set = codes_.glyphs.lineDrawing(cell.code) ? LineDrawing::kOn : LineDrawing::kOff;
      same = penFor(cell) == pen_ && set == lineDrawing_;
      run += codes_.glyphs.bytes(cell.code).size();
    }
    if (same && run < best) {
      for (int c = col_; c < col; ++c) appendGlyph(screen.at(row, c).code, out);
      col_ = col;
      return;
    }
    if (!step.empty() && step.size() < absolute.size()) {
      out += step;
      col_ = col;
      return;
    }
  }
  out += absolute;
  row_ = row;
  col_ = col;
}

void AnsiRenderer::putGlyph(int col, const Cell& cell, std::string& out) {
  appendGlyph(cell.code, out);
  // After the last column the cursor waits or wraps, depending on the
  // terminal: the next cell is reached by a move.
  if (col < cols_) {
    col_ = col + 1;
  } else {
    row_ = col_ = 0;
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
    row_ = col_ = 0;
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
  row_ = col_ = 0;
}

}  // namespace tk
