// Descrambling sixteen stored bytes at once: the offsets of every phase
// laid out for a vector register, and the lanes of a comparison as bits.
#ifndef THORNKEEPER_READING_DESCRAMBLE_H_
#define THORNKEEPER_READING_DESCRAMBLE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reading/scramble.h"

namespace tk {

constexpr std::size_t kDescrambleWidth = 16;

// The offsets of the sixteen bytes that follow a byte of phase p (0 at a
// line start), and the phase after each count of them: looked up, as the
// division by three costs more than the rest of a block.
struct BlockPhases {
  std::uint8_t offsets[4][kDescrambleWidth];
  std::uint8_t after[4][kDescrambleWidth + 1];
  constexpr BlockPhases() : offsets(), after() {
    for (int phase = 0; phase < 4; ++phase) {
      for (std::size_t j = 0; j < kDescrambleWidth; ++j) {
        offsets[phase][j] = static_cast<std::uint8_t>(scrambleOffset(phaseAfter(phase, j + 1)));
      }
      for (std::size_t j = 0; j <= kDescrambleWidth; ++j) {
        after[phase][j] = static_cast<std::uint8_t>(phaseAfter(phase, j));
      }
    }
  }
};
inline constexpr BlockPhases kBlockPhases;

// The phase after `count` (at most 16) more bytes of a line.
inline int phaseAfterBlock(int phase, std::size_t count) {
  return kBlockPhases.after[phase][count];
}

using ByteVector = std::uint8_t __attribute__((vector_size(kDescrambleWidth)));
using MaskVector = decltype(ByteVector() == ByteVector());

// One bit for each of the 16 lanes, lane 0 the lowest, set where `mask` is.
inline unsigned laneBits(MaskVector mask) {
#if defined(__SSE2__)
  __m128i lanes;
  std::memcpy(&lanes, &mask, sizeof lanes);
  return static_cast<unsigned>(_mm_movemask_epi8(lanes));
#else
  unsigned bits = 0;
  for (std::size_t lane = 0; lane < kDescrambleWidth; ++lane) {
    bits |= static_cast<unsigned>(mask[lane] != 0) << lane;
  }
  return bits;
#endif
}

}  // namespace tk

#endif  // THORNKEEPER_READING_DESCRAMBLE_H_
