// The tables of the hand-written wide loops (AVX-512 VBMI2): where each lane
// of a 64-byte chunk of stored bytes stands in its line, and how the text
// of three bytes a lane is gathered sixteen lanes at a time. The decoder's
// loop (sheet_text.cc) and the printout's (printed_text.cc) share them.
#ifndef THORNKEEPER_READING_CHUNK_TABLES_H_
#define THORNKEEPER_READING_CHUNK_TABLES_H_

#include <cstdint>

#include "reading/scramble.h"

namespace tk::chunk_tables {

inline constexpr int kChunk = 64;

// The offsets of the 64 lanes of a chunk for each place, modulo 3, where the
// line they belong to starts.
struct ChunkOffsets {
  alignas(64) std::uint8_t of[3][kChunk];
  constexpr ChunkOffsets() : of() {
    for (int start = 0; start < 3; ++start) {
      for (int lane = 0; lane < kChunk; ++lane) {
        of[start][lane] = static_cast<std::uint8_t>(kScrambleOffsets[(lane - start + 3) % 3]);
      }
    }
  }
};
inline constexpr ChunkOffsets kChunkOffsets;

// The lanes of each line that starts after one of `starts`, a marker
// whose line starts two lanes on: from the marker's follow byte up to the
// next marker. One addition carries each such marker's bit through the
// lanes that are not markers.
inline std::uint64_t linesAfter(std::uint64_t starts, std::uint64_t markers) {
  const std::uint64_t others = ~markers;
  return ((others + (starts << 1)) ^ others) & others;
}

// What a chunk's row says: which lanes of the line under way belong to a
// line that starts at a lane 1, and 2, modulo 3, and the row after the
// chunk for each lane of its last marker, plus one (0: none).
struct ChunkRow {
  std::uint64_t underOne;
  std::uint64_t underTwo;
  std::uint8_t next[65];
};
struct ChunkRows {
  ChunkRow of[4];
  constexpr ChunkRows() : of() {
    for (int r = 0; r < 4; ++r) {
      // The line under way started 3 - r lanes before the chunk, or, after
      // a follow byte, at lane 1.
      const int start = r == 3 ? 1 : (3 - r) % 3;
      of[r].underOne = start == 1 ? ~std::uint64_t{0} : 0;
      of[r].underTwo = start == 2 ? ~std::uint64_t{0} : 0;
      of[r].next[0] = static_cast<std::uint8_t>(r == 3 ? 0 : (r + 1) % 3);
      for (int last = 0; last < 64; ++last) {
        of[r].next[last + 1] = static_cast<std::uint8_t>(last == 63 ? 3 : (62 - last) % 3);
      }
    }
  }
};
inline constexpr ChunkRows kChunkRows;

// Markers whose line starts at a lane 1, and 2, modulo 3: lane m + 2.
inline constexpr std::uint64_t kStartsAtOne = 0x4924924924924924;  // m = 2, 5, 8, ...
inline constexpr std::uint64_t kStartsAtTwo = 0x9249249249249249;  // m = 0, 3, 6, ...

// Lanes 16q to 16q + 15 of three vectors, a lane's bytes in turn in four
// places (the fourth unused), for q from 0 to 3: from the first two, and
// from the third.
struct QuadLanes {
  alignas(64) std::uint8_t ofTwo[4][kChunk];
  alignas(64) std::uint8_t ofThird[4][kChunk];
  constexpr QuadLanes() : ofTwo(), ofThird() {
    for (int q = 0; q < 4; ++q) {
      for (int b = 0; b < kChunk; ++b) {
        const int lane = 16 * q + b / 4;
        ofTwo[q][b] = static_cast<std::uint8_t>(lane + (b % 4 == 1 ? kChunk : 0));
        ofThird[q][b] = static_cast<std::uint8_t>(lane);
      }
    }
  }
};
inline constexpr QuadLanes kQuadLanes;
inline constexpr std::uint64_t kQuadBits = 0x1111111111111111;

}  // namespace tk::chunk_tables

#endif  // THORNKEEPER_READING_CHUNK_TABLES_H_
