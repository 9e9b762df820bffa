// Descrambling sixteen stored bytes at once. The decoder and the reader
// take a line's characters a vector register at a time, up to the first
// byte that needs more care: a line-end marker or a page break.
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

// How many of the 16 lanes, from the first, are clear in `mask`.
inline std::size_t leadingClearLanes(MaskVector mask) {
#if defined(__SSE2__)
  __m128i lanes;
  std::memcpy(&lanes, &mask, sizeof lanes);
  auto bits = static_cast<unsigned>(_mm_movemask_epi8(lanes));
  return static_cast<std::size_t>(std::countr_zero(bits | (1u << kDescrambleWidth)));
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  if constexpr (std::endian::native == std::endian::little) {
    if (halves[0] != 0) return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
    if (halves[1] != 0) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
    return kDescrambleWidth;
  } else {
    std::size_t lane = 0;
    while (lane < kDescrambleWidth && mask[lane] == 0) ++lane;
    return lane;
  }
#endif
}

// Descrambles data[0..15], which follow a byte of phase `phase` (0 at a line
// start), into character codes, a damaged byte (below its phase's offset) as
// kDamagedByteCode. Gives how many lanes come before the first line-end
// marker or page break; all sixteen codes are written either way.
inline std::size_t descrambleCharacters(const std::uint8_t* data, int phase, std::uint8_t* out) {
  ByteVector bytes, offsets;
  std::memcpy(&bytes, data, kDescrambleWidth);
  std::memcpy(&offsets, kBlockPhases.offsets[phase], kDescrambleWidth);
  ByteVector codes = bytes - offsets;
  // Markers, page breaks and damaged bytes all fall outside 32 to 126, so
  // a block of prose needs this one test.
  if (leadingClearLanes((codes - 32) > 94) == kDescrambleWidth) {
    std::memcpy(out, &codes, kDescrambleWidth);
    return kDescrambleWidth;
  }
  auto damaged = reinterpret_cast<ByteVector>(bytes < offsets);
  codes = (codes & ~damaged) | (kDamagedByteCode & damaged);
  std::memcpy(out, &codes, kDescrambleWidth);
  return leadingClearLanes((bytes == kLineEndMarker) | (codes == kPageBreakCode));
}

// descrambleCharacters for text output: also gives how many lanes, from the
// first, hold codes 32 to 126, which are their own UTF-8.
struct DescrambledBlock {
  std::size_t characters;  // lanes before the first line-end marker or page break
  std::size_t plain;       // lanes before the first code outside 32 to 126
};
inline DescrambledBlock descrambleForText(const std::uint8_t* data, int phase, std::uint8_t* out) {
  ByteVector bytes, offsets;
  std::memcpy(&bytes, data, kDescrambleWidth);
  std::memcpy(&offsets, kBlockPhases.offsets[phase], kDescrambleWidth);
  ByteVector codes = bytes - offsets;
  std::memcpy(out, &codes, kDescrambleWidth);
  // Markers (251 and up once descrambled), page breaks and damaged bytes
  // (which wrap round to the top) all fall outside 32 to 126 too, so a
  // block of prose needs this one test.
  std::size_t plain = leadingClearLanes((codes - 32) > 94);
  if (plain == kDescrambleWidth) return {kDescrambleWidth, kDescrambleWidth};
  auto damaged = reinterpret_cast<ByteVector>(bytes < offsets);
  std::size_t characters = leadingClearLanes((bytes == kLineEndMarker) | (codes == kPageBreakCode));
  codes = (codes & ~damaged) | (kDamagedByteCode & damaged);
  std::memcpy(out, &codes, kDescrambleWidth);
  return {characters, plain};
}

}  // namespace tk

#endif  // THORNKEEPER_READING_DESCRAMBLE_H_
