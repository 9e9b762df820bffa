// Turns changes of the screen model into the bytes that show them on a
// terminal: cursor moves only where the cursor is not already, attribute
// changes only where the colours change, and code page 437 glyphs as the
// terminal takes them (UTF-8, or one byte each in an 8-bit character set).
// The terminal's own escape strings come ready-made (terminal.cc takes them
// from terminfo), so this part knows nothing of curses and is tested alone.
#ifndef THORNKEEPER_SCREEN_ANSI_RENDERER_H_
#define THORNKEEPER_SCREEN_ANSI_RENDERER_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "screen/glyph_set.h"
#include "screen/screen_model.h"

namespace tk {

// How the sixteen PC colours are shown: as sixteen colours, as eight with
// bold for the bright ones, or without colour (reverse for a background).
enum class ColourDepth { kNone, kEight, kSixteen };

// The terminal's escape strings, formatted; an empty string is a feature the
// terminal lacks.
struct TerminalCodes {
  ColourDepth depth = ColourDepth::kNone;
  // Cursor to row r, column c (both from 1): moveTo[(r - 1) * kScreenCols + c - 1].
  std::vector<std::string> moveTo;
  // Cursor n columns to the right: right[n], n 1-79.
  std::array<std::string, kScreenCols> right;
  std::string reset;  // every attribute and colour off
  std::string clear;  // blank screen, cursor home
  std::string bold, blink, reverse;
  // Foreground by PC colour number (0-15; 0-7 at eight colours), background 0-7.
  std::array<std::string, 16> fg;
  std::array<std::string, 8> bg;
  // A glyph in the last column moves the cursor to the next row, and in the
  // bottom-right corner scrolls the screen.
  bool autoMargin = true;
  std::string marginsOff, marginsOn;  // wrapping off and on again
  std::string insertOn, insertOff;    // insert mode
  std::string insertChar;             // one blank inserted at the cursor
  bool lastColumnWaits = false;       // the wrap waits for the next glyph
  // How each code is sent; glyphs marked as line drawing go between
  // lineDrawingOn and lineDrawingOff.
  GlyphSet glyphs;
  std::string lineDrawingOn, lineDrawingOff;
  // Blanks from the cursor to the end of its row; they take the current
  // background where the terminal erases in it (bce), else the terminal's
  // own background.
  std::string clearToEnd;
  bool eraseKeepsBackground = false;
  std::string carriageReturn;  // to column 1 of the row
  std::string home;            // to row 1, column 1
  // The glyph just written, n more times: repeat[n], n 1-79.
  std::array<std::string, kScreenCols> repeat;
  std::string lineDown;  // one row down, same column (never used on the last row)
};

// `text` in lines of at most `width` characters, broken between words where
// it can be.
std::vector<std::string> wrapWords(std::string_view text, int width);

class AnsiRenderer {
 public:
  explicit AnsiRenderer(TerminalCodes codes);

  // The terminal's size; the screen model shows in its top-left corner.
  void setTerminalSize(int rows, int cols);
  // Something else wrote to the terminal: cursor and attributes are unknown.
  void forget();

  // Clears the terminal and draws every cell of `screen`.
  void drawAll(const ScreenModel& screen, std::string& out);
  // Draws the cells of `screen` that differ from `shown`, which the terminal
  // shows now.
  void drawChanges(const ScreenModel& screen, const ScreenModel& shown, std::string& out);
  // Clears the terminal and shows plain text from the top, wrapped to the
  // terminal's width.
  void drawNotice(std::string_view text, std::string& out);
  // Attributes and colours back to the terminal's own.
  void resetAttributes(std::string& out);

 private:
  struct Pen {
    int fg = -1;  // -1: the terminal's own colour
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
  };

  Pen penFor(const Cell& cell) const;
  void setPen(const Pen& pen, std::string& out);
  // Moves the cursor to (row, col) the cheapest way; `screen` holds the
  // cells that may be rewritten on the way, as the terminal shows them.
  void moveTo(int row, int col, const ScreenModel& screen, std::string& out);
  void putCell(int row, int col, const ScreenModel& screen, std::string& out);
  void putGlyph(int col, const Cell& cell, std::string& out);
  void appendGlyph(std::uint8_t code, std::string& out);
  void putCorner(int row, int col, const ScreenModel& screen, std::string& out);
  // A step to the right along a row: its size in bytes, and whether it
  // rewrites the cells on the way rather than moving over them.
  struct Step {
    std::size_t size;
    bool rewrite;
  };
  Step stepRight(int row, int from, int to, const ScreenModel& screen) const;
  void takeStep(Step step, int row, int to, const ScreenModel& screen, std::string& out);
  // The changed cells of one row: blanks that end it with one erase where
  // that is shorter, and runs of one glyph with one repeat where that is.
  void drawRowChanges(int row, const ScreenModel& screen, const ScreenModel& shown,
                      std::string& out);
  // The first column of the blanks at the row's end that one erase makes.
  int erasableFrom(int row, const ScreenModel& screen) const;
  // How many cells from `col` to at most `last` hold the same cell.
  int runFrom(int row, int col, int last, const ScreenModel& screen) const;

  TerminalCodes codes_;
  int rows_ = kScreenRows;
  int cols_ = kScreenCols;
  // The cursor, or 0 when unknown (after the last column, say).
  int row_ = 0;
  int col_ = 0;
  // The row whose last column was written last on a terminal whose cursor
  // then waits past it, or 0.
  int waitingRow_ = 0;
  Pen pen_;
  bool penKnown_ = false;
  enum class LineDrawing { kOff, kOn, kUnsure };
  LineDrawing lineDrawing_ = LineDrawing::kUnsure;
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_ANSI_RENDERER_H_
