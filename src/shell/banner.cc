#include "shell/banner.h"

#include <algorithm>

#include "screen/frame.h"
#include "screen/prompts.h"

namespace tk {
namespace {

constexpr char kBlock = static_cast<char>(219);
constexpr char kShade = static_cast<char>(176);

// THORNKEEPER in block letters: T and N five columns wide, the rest four,
// two blank columns between letters: 66 columns in all.
constexpr std::array<const char*, 5> kPattern = {
    "#####  #  #   ##   ###   #   #  #  #  ####  ####  ###   ####  ### ",
    "  #    #  #  #  #  #  #  ##  #  # #   #     #     #  #  #     #  #",
    "  #    ####  #  #  ###   # # #  ##    ###   ###   ###   ###   ### ",
    "  #    #  #  #  #  # #   #  ##  # #   #     #     #     #     # # ",
    "  #    #  #   ##   #  #  #   #  #  #  ####  ####  #     ####  #  #",
};

// One half: the next colour, the frame and the five rows in that colour.
void drawHalf(Program& program, char fill) {
  int& colour = program.values.bannerColour;
  colour = colour >= 15 ? 1 : colour + 1;
  ScreenModel& screen = program.screen();
  screen.setColours(colour, 0);
  drawFrame(screen, 1, 1, 24, 80);
  auto rows = bannerRows(fill);
  for (int i = 0; i < 5; ++i) centreLine(screen, 5 + i, rows[i]);
}

}  // namespace

std::array<std::string, 5> bannerRows(char fill) {
  std::array<std::string, 5> rows;
  for (int i = 0; i < 5; ++i) {
    rows[i] = kPattern[i];
    std::replace(rows[i].begin(), rows[i].end(), '#', fill);
  }
  return rows;
}

Key animateBanner(Program& program) {
  Platform& platform = program.platform;
  // Each half waits for a key until its share of a steady period is over,
  // so the colours change at an even pace and an idle screen costs nothing.
  std::int64_t deadline = platform.nowMs();
  while (true) {
    for (char fill : {kBlock, kShade}) {
      drawHalf(program, fill);
      std::int64_t now = platform.nowMs();
      deadline = std::max(deadline + kBannerHalfMs, now);
      Key key = platform.waitKey(deadline);
      if (!key.empty()) return key;
    }
  }
}

}  // namespace tk
