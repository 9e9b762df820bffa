// Descrambling sixteen stored bytes at once. Most of a sheet is plain text,
// and both the decoder and the printout take it a vector register at a time
// up to the first byte that needs more care: a line-end marker, a page
// break, a damaged byte or a character that needs converting.
#ifndef THORNKEEPER_SHEET_DESCRAMBLE_H_
#define THORNKEEPER_SHEET_DESCRAMBLE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sheet/scramble.h"

namespace tk {

constexpr std::size_t kDescrambleWidth = 16;

// The offsets of a line's bytes one after the other, from phase 1: a block
// whose first byte stands k places after a line start takes its offsets from
// kLineOffsets.at + k % 3.
struct LineOffsets {
  std::uint8_t at[kDescrambleWidth + 2];
  constexpr LineOffsets() : at() {
    for (std::size_t j = 0; j < kDescrambleWidth + 2; ++j) at[j] = kScrambleOffsets[j % 3];
  }
};
inline constexpr LineOffsets kLineOffsets;

using ByteVector = std::uint8_t __attribute__((vector_size(kDescrambleWidth)));
using MaskVector = decltype(ByteVector() == ByteVector());

// How many of the 16 lanes, from the first, are clear in `mask`.
inline std::size_t leadingClearLanes(MaskVector mask) {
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
}

// Descrambles data[0..15], the first of them `place` places (0, 1 or 2)
// after a line start or a multiple of three past it, and writes all sixteen codes to `out`.
// `reject` marks the codes that the caller must handle one by one; gives how many lanes come before
// the first of them. A marker and a damaged byte (which wraps round below
// zero) come out at 250 and above, so a reject of high codes catches them.
template <typename Reject>
inline std::size_t descramblePlain(const std::uint8_t* data, std::size_t place, char* out,
                                   Reject reject) {
  ByteVector bytes, offsets;
  std::memcpy(&bytes, data, kDescrambleWidth);
  std::memcpy(&offsets, kLineOffsets.at + place, kDescrambleWidth);
  ByteVector codes = bytes - offsets;
  std::memcpy(out, &codes, kDescrambleWidth);
  return leadingClearLanes(reject(codes));
}

}  // namespace tk

#endif  // THORNKEEPER_SHEET_DESCRAMBLE_H_
