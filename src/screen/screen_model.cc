/*
 * Keeps the cells, cursor and current colours of the text screen. Text passes through put, which
 * wraps and scrolls only when a character arrives with the cursor already past column 80.
 */
#include "screen/screen_model.h"

#include <algorithm>

#include "base/cp437.h"

namespace tk {

void ScreenModel::setColours(int fg, int bg) {
  // Keeps the low five bits, so 32 wraps to 0.
  fg_ = static_cast<std::uint8_t>(fg & 31);
  bg_ = static_cast<std::uint8_t>(bg & 7);
}

void ScreenModel::clear() {
  cells_.fill(Cell{' ', fg_, bg_});
  row_ = 1;
  col_ = 1;
  ++generation_;
}

void ScreenModel::moveTo(int row, int col) {
  row_ = std::clamp(row, 1, kScreenRows);
  // Also ends a pending wrap, since column 81 cannot remain.
  col_ = std::clamp(col, 1, kScreenCols);
}

void ScreenModel::write(std::string_view text) {
  for (char c : text) put(static_cast<std::uint8_t>(c));
}

void ScreenModel::put(std::uint8_t code) {
  if (col_ > kScreenCols) {
    col_ = 1;
    if (row_ == kScreenRows) {
      scrollUp();
    } else {
      ++row_;
    }
  }
  cells_[index(row_, col_)] = Cell{code, fg_, bg_};
  ++col_;
  ++generation_;
}

void ScreenModel::lineEnd() {
  col_ = 1;
  if (row_ == kScreenRows) {
    scrollUp();
  } else {
    ++row_;
  }
}

void ScreenModel::scrollUp() {
  // Copying forwards is sound here because the target starts before the source. The cursor stays
  // put; callers set its column.
  std::copy(cells_.begin() + kScreenCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenCols, cells_.end(), Cell{' ', fg_, bg_});
  ++generation_;
}

std::string ScreenModel::rowCodes(int row) const {
  std::string out;
  for (int col = 1; col <= kScreenCols; ++col) out += static_cast<char>(at(row, col).code);
  return out;
}

std::string ScreenModel::rowText(int row) const {
  std::string out;
  for (int col = 1; col <= kScreenCols; ++col) out += cp437GlyphUtf8(at(row, col).code);
  return out;
}

}  // namespace tk
