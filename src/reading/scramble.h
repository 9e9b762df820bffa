// The scramble of the sheet files: each stored byte of a line's body is its
// character code plus the offset of its phase, the phases counting 1, 2, 3,
// 1, ... from the first byte of every line. 255 marks the end of a line and
// is followed by one byte that is skipped.
#ifndef THORNKEEPER_READING_SCRAMBLE_H_
#define THORNKEEPER_READING_SCRAMBLE_H_

#include <cstdint>

namespace tk {

// Offsets of phases 1, 2 and 3. All are at most 4, so every code from 0 to
// 250 can be stored in every phase.
constexpr int kScrambleOffsets[3] = {3, 1, 4};

constexpr std::uint8_t kLineEndMarker = 255;
// What the writer puts after a line-end marker; the reader never looks at it.
constexpr std::uint8_t kFollowByte = 10;
constexpr int kPageBreakCode = 12;
// Shown and printed for a stored byte below its phase's offset (a damaged
// file). A sound sheet can never hold it: 254 plus any offset passes 254.
constexpr std::uint8_t kDamagedByteCode = 254;  // "■"

// The phase cycle, in the one convention every reader of sheets uses:
// `phase` is the phase of the byte last read in its line, 0 at a line start.
constexpr int nextPhase(int phase) { return phase % 3 + 1; }
// The phase after `count` more bytes of the same line.
constexpr int phaseAfter(int phase, std::uint64_t count) {
  return count == 0 ? phase
                    : static_cast<int>((static_cast<std::uint64_t>(phase % 3) + count - 1) % 3) + 1;
}
constexpr int scrambleOffset(int phase) { return kScrambleOffsets[phase - 1]; }
constexpr bool storable(int code, int phase) {
  return code >= 0 && code + scrambleOffset(phase) <= 254;
}

}  // namespace tk

#endif  // THORNKEEPER_READING_SCRAMBLE_H_
