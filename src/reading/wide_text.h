// The wide block loops of the decoder's text: a chunk of stored bytes a
// step, as wide as the processor's vector registers, written once on
// Highway and built for each of its targets, one chosen at run time.
#ifndef THORNKEEPER_READING_WIDE_TEXT_H_
#define THORNKEEPER_READING_WIDE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tk {

// The wide loops' table of the text of each code: a row for each of its
// bytes, 0 past its end.
struct WideLaneText {
  alignas(64) std::uint8_t bytes[3][256];
};

// Writes decoded text chunk by chunk from data + i on while the wide step
// takes the chunk; gives where it stopped, a chunk it leaves (a damaged
// byte, a follow byte of 255) or fewer than a chunk's bytes before `size`.
// `row` as a block's: bytes of the line before, modulo 3, or 3 when the
// first byte is a follow byte.
using WideChunks = std::size_t (*)(const std::uint8_t* data, std::size_t i, std::size_t size,
                                   int& row, const WideLaneText& wide, char lineEnd, char*& out);

struct WideLoop {
  std::int64_t target;  // Highway's bit for it (HWY_AVX2, ...)
  std::size_t chunk;    // stored bytes a step
  WideChunks run;
};

// Where the wide loops come from, once a program has linked them in
// (src/reading/wide_text.cc offers itself as it is loaded). They are kept
// out of the program itself: Highway's library costs every process that
// loads it about 2 ms at its start.
struct WideLoopSource {
  // The loops this processor runs, the run-time dispatch's choice first.
  const std::vector<WideLoop>& (*runnable)();
  // A target's name as THORNKEEPER_VECTOR gives it ("avx2", "avx3_dl",
  // ...), and the target of a name (0 for none).
  std::string (*name)(std::int64_t target);
  std::int64_t (*named)(const std::string& name);
  // The target that decodes faster than the hand-written loop on every
  // text measured, where this processor runs it (0: none).
  std::int64_t (*fastest)();
};
void offerWideLoops(const WideLoopSource& source);
// Nothing until a source was offered.
const WideLoopSource* offeredWideLoops();

}  // namespace tk

#endif  // THORNKEEPER_READING_WIDE_TEXT_H_
