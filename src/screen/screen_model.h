// The virtual 80x25 PC text screen. It is the truth of what is shown; the
// terminal only mirrors it.
#ifndef THORNKEEPER_SCREEN_SCREEN_MODEL_H_
#define THORNKEEPER_SCREEN_SCREEN_MODEL_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tk {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct Cell {
  std::uint8_t code = ' ';  // code page 437
  std::uint8_t fg = 7;      // 0-15, plus 16 for blink
  std::uint8_t bg = 0;      // 0-7
  bool operator==(const Cell&) const = default;
};

// A foreground and background pair, as setColours takes them.
struct Colours {
  int fg = 7;
  int bg = 0;
};

class ScreenModel {
 public:
  ScreenModel() { clear(); }

  // Colours for the writes that follow. fg 0-31 (16 and up blink), bg 0-7.
  void setColours(int fg, int bg);
  void setColours(Colours colours) { setColours(colours.fg, colours.bg); }
  int fg() const { return fg_; }
  int bg() const { return bg_; }

  // Blanks in the current colours; the cursor goes to row 1, column 1.
  void clear();
  // Rows 1-25, columns 1-80.
  void moveTo(int row, int col);
  // Writes code page 437 text at the cursor. A write into column 80 leaves
  // the cursor past the end of the row without scrolling; the next character
  // goes to column 1 of the next row, and past row 25 the screen scrolls.
  void write(std::string_view text);
  void put(std::uint8_t code);
  // Column 1 of the next row; at row 25 the screen scrolls up one row.
  void lineEnd();

  int row() const { return row_; }
  // The column the next character goes to; 81 after a write into column 80.
  int col() const { return col_; }
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }

  // Row text as code page 437 codes, 80 characters.
  std::string rowCodes(int row) const;
  // Row text as UTF-8 glyphs, trailing blanks kept.
  std::string rowText(int row) const;

  // Counts every change, so a mirror can tell that something moved.
  std::uint64_t generation() const { return generation_; }

 private:
  static int index(int row, int col) { return (row - 1) * kScreenCols + (col - 1); }
  void scrollUp();

  std::array<Cell, kScreenRows * kScreenCols> cells_;
  int row_ = 1;
  int col_ = 1;
  std::uint8_t fg_ = 7;
  std::uint8_t bg_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_SCREEN_MODEL_H_
