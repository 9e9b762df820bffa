/*
 * Draws a rectangle's border into the screen model as code page 437 double-line glyphs; the bounds
 * are checked before the first write, so a refused rectangle leaves the model untouched.
 */
#include "screen/frame.h"

#include <string>

#include "base/failure.h"

namespace tk {
namespace {

constexpr char kTopLeft = static_cast<char>(201);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kVertical = static_cast<char>(186);

void drawEdge(ScreenModel& screen, int row, int left, int right, char first, char last) {
  screen.moveTo(row, left);
  std::string edge(1, first);
  // The corners take two of the edge's columns: 1 to 80 leaves 78 here, neighbouring columns leave
  // 0.
  edge.append(right - left - 1, kHorizontal);
  edge += last;
  screen.write(edge);
}

}  // namespace

void drawFrame(ScreenModel& screen, int top, int left, int bottom, int right) {
  if (top < 1 || bottom > kScreenRows || bottom < top || left < 1 || right > kScreenCols ||
      right <= left) {
    fail(ErrorCode::kInternal, Location::kArguments, "frame off the screen");
  }
  drawEdge(screen, top, left, right, kTopLeft, kTopRight);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    screen.moveTo(row, left);
    screen.put(static_cast<std::uint8_t>(kVertical));
    screen.moveTo(row, right);
    screen.put(static_cast<std::uint8_t>(kVertical));
  }
  // Drawn last, so when top equals bottom it overwrites the top edge.
  drawEdge(screen, bottom, left, right, kBottomLeft, kBottomRight);
}

}  // namespace tk
