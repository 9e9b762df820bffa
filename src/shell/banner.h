#ifndef THORNKEEPER_SHELL_BANNER_H_
#define THORNKEEPER_SHELL_BANNER_H_

#include <array>
#include <string>

#include "program/program.h"

namespace tk {

// Milliseconds each half of the animation lasts when no key comes.
constexpr int kBannerHalfMs = 50;

// The five rows of the banner with the given fill code (219 full block,
// 176 light shade); each row is 66 characters.
std::array<std::string, 5> bannerRows(char fill);

// Redraws the frame and the banner in the next colour, alternating solid
// and shaded fill, until a key arrives; gives the key.
Key animateBanner(Program& program);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_BANNER_H_
