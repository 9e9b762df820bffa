// The steps both hand-written wide loops (AVX-512 VBMI2) take on a 64-byte
// chunk of stored bytes: the codes and where the lines run, each code's
// bytes from the table, and the squeeze of the kept lanes into text. The
// decoder's loop (sheet_text.cc) and the printout's (printed_text.cc) differ
// only in what they make of line ends and stops.
#ifndef THORNKEEPER_READING_CHUNK_STEPS_H_
#define THORNKEEPER_READING_CHUNK_STEPS_H_

#include "reading/sheet_text.h"

#if defined(THORNKEEPER_WIDE_TARGET)
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "reading/chunk_tables.h"
#include "reading/wide_text.h"

namespace tk::chunk_tables {

struct ChunkCodes {
  __m512i codes;             // each lane's code, where it holds a character
  std::uint64_t markers;     // lanes of line-end markers
  std::uint64_t characters;  // lanes of characters (not markers, follow bytes or a lead)
  std::uint64_t under;       // lanes of the line under way, up to the first marker
  std::uint64_t damaged;     // characters below their offset
};

// A chunk's codes for a block's `row` (bytes of the line before, modulo 3,
// or 3 when its first byte is a follow byte, which is then no character).
[[THORNKEEPER_WIDE_TARGET, gnu::always_inline]] inline ChunkCodes chunkCodes(
    const std::uint8_t* chunk, int row) {
  const __m512i raw = _mm512_loadu_si512(chunk);
  const std::uint64_t lead = row == 3 ? 1 : 0;
  ChunkCodes c;
  c.markers = _mm512_cmpeq_epi8_mask(raw, _mm512_set1_epi8(-1));
  const ChunkRow& rowPlan = kChunkRows.of[row];
  c.characters = ~(c.markers | c.markers << 1 | lead);
  c.under = (c.markers & -c.markers) - 1;
  const std::uint64_t one =
      linesAfter(c.markers & kStartsAtOne, c.markers) | (c.under & rowPlan.underOne);
  const std::uint64_t two =
      linesAfter(c.markers & kStartsAtTwo, c.markers) | (c.under & rowPlan.underTwo);
  const __m512i* offsetRows = reinterpret_cast<const __m512i*>(kChunkOffsets.of);
  __m512i offsets =
      _mm512_mask_blend_epi8(one, _mm512_load_si512(offsetRows), _mm512_load_si512(offsetRows + 1));
  offsets = _mm512_mask_blend_epi8(two, offsets, _mm512_load_si512(offsetRows + 2));
  c.codes = _mm512_sub_epi8(raw, offsets);
  c.damaged = _mm512_mask_cmplt_epu8_mask(c.characters, raw, offsets);
  return c;
}

// Byte `k` of each lane's code's text, from the whole table.
[[THORNKEEPER_WIDE_TARGET]] inline __m512i codeBytes(__m512i codes, std::uint64_t high,
                                                     const WideLaneText& wide, int k) {
  const __m512i* row = reinterpret_cast<const __m512i*>(wide.bytes) + 4 * k;
  const __m512i low =
      _mm512_permutex2var_epi8(_mm512_load_si512(row), codes, _mm512_load_si512(row + 1));
  const __m512i upper =
      _mm512_permutex2var_epi8(_mm512_load_si512(row + 2), codes, _mm512_load_si512(row + 3));
  return _mm512_mask_blend_epi8(high, low, upper);
}

// The text of a chunk's lanes, three bytes a lane, those kept in `keeps`
// squeezed together sixteen lanes at a time; gives the end of the text.
[[THORNKEEPER_WIDE_TARGET]] inline char* writeLanes(const __m512i (&bytes)[3],
                                                    const std::uint64_t (&keeps)[3], char* out) {
  const __m512i* two = reinterpret_cast<const __m512i*>(kQuadLanes.ofTwo);
  const __m512i* third = reinterpret_cast<const __m512i*>(kQuadLanes.ofThird);
  for (int q = 0; q < 4; ++q) {
    const int shift = 16 * q;
    const std::uint64_t keep = _pdep_u64(keeps[0] >> shift, kQuadBits) |
                               _pdep_u64(keeps[1] >> shift, kQuadBits << 1) |
                               _pdep_u64(keeps[2] >> shift, kQuadBits << 2);
    __m512i text = _mm512_permutex2var_epi8(bytes[0], _mm512_load_si512(two + q), bytes[1]);
    text =
        _mm512_mask_permutexvar_epi8(text, kQuadBits << 2, _mm512_load_si512(third + q), bytes[2]);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, text));
    out += std::popcount(keep);
  }
  return out;
}

}  // namespace tk::chunk_tables

#endif  // THORNKEEPER_WIDE_TARGET
#endif  // THORNKEEPER_READING_CHUNK_STEPS_H_
