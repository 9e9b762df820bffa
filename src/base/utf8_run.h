// Turning runs of code page 437 codes into UTF-8 fast: plain ASCII is
// copied sixteen codes at a time, and for every other code a table gives its
// bytes padded to four, so a character costs one fixed-size copy and no
// branch on its length. A box line costs about what a line of prose costs.
// Only the byte order of little-endian machines is supported.
#ifndef THORNKEEPER_BASE_UTF8_RUN_H_
#define THORNKEEPER_BASE_UTF8_RUN_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/cp437.h"

namespace tk {

struct PaddedUtf8 {
  char bytes[3];
  std::uint8_t length;
};
static_assert(sizeof(PaddedUtf8) == 4);
static_assert(std::endian::native == std::endian::little);

// The UTF-8 of every code, made from `unicodeOf`, which must give each of
// the codes 32 to 126 as itself. Where it gives all of 0 to 127 as
// themselves (as a printer's text does), append() finds them eight at a time.
class Utf8RunTable {
 public:
  explicit Utf8RunTable(char32_t (*unicodeOf)(std::uint8_t));
  // Every code as its own one byte, for code page 437 text.
  static Utf8RunTable singleBytes();

  static constexpr std::size_t kBlock = 16;
  // Room past the UTF-8 of a run that the writes may use for padding.
  static constexpr std::size_t kSlack = kBlock;

  // Writes the UTF-8 of codes[0..count) to `out`, which has room for
  // 3 * count + kSlack bytes; gives the end of the text.
  char* append(const std::uint8_t* codes, std::size_t count, char* out) const {
    if (!asciiIsOwn_) {
      for (; count >= kBlock; count -= kBlock, codes += kBlock) {
        out = appendBlock(codes, kBlock, out);
      }
      return appendEach(codes, count, out);
    }
    while (count > 0) {
      std::size_t plain = copyAscii(codes, count, out);
      out += plain;
      codes += plain;
      count -= plain;
      for (; count > 0 && *codes >= 128; ++codes, --count) out = appendEach(codes, 1, out);
    }
    return out;
  }

  // The text of one code.
  std::string_view of(std::uint8_t code) const {
    return {glyphs_[code].bytes, glyphs_[code].length};
  }

  // The same for the first `count` (at most 16) of the sixteen codes at
  // `block`, all of which must be readable.
  char* appendBlock(const std::uint8_t* block, std::size_t count, char* out) const {
    std::size_t plain = plainAsciiPrefix(block);
    std::memcpy(out, block, kBlock);
    if (plain >= count) return out + count;
    return appendEach(block + plain, count - plain, out + plain);
  }

 private:
  using Block = std::uint8_t __attribute__((vector_size(kBlock)));

  // How many of the sixteen codes, from the first, are their own UTF-8.
  static std::size_t plainAsciiPrefix(const std::uint8_t* codes) {
    Block block;
    std::memcpy(&block, codes, kBlock);
    auto outside = (block - 32) > 94;  // below 32 wraps round to the top
    std::uint64_t halves[2];
    std::memcpy(halves, &outside, sizeof halves);
    if (halves[0] != 0) return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
    if (halves[1] != 0) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
    return kBlock;
  }

  // Copies the codes below 128 from the first on, eight at a time, to
  // `out` (which has room to spare); gives how many there were.
  static std::size_t copyAscii(const std::uint8_t* codes, std::size_t count, char* out) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, codes + i, sizeof word);
      std::memcpy(out + i, &word, sizeof word);
      if (std::uint64_t high = word & 0x8080808080808080ull) {
        return i + static_cast<std::size_t>(std::countr_zero(high)) / 8;
      }
    }
    if (i == count) return i;
    if (count >= 8) {
      // The last eight codes, overlapping some already copied.
      std::uint64_t word;
      std::memcpy(&word, codes + count - 8, sizeof word);
      std::memcpy(out + count - 8, &word, sizeof word);
      std::uint64_t high = word & 0x8080808080808080ull;
      return high == 0 ? count : count - 8 + static_cast<std::size_t>(std::countr_zero(high)) / 8;
    }
    for (; i < count && codes[i] < 128; ++i) out[i] = static_cast<char>(codes[i]);
    return i;
  }

  char* appendEach(const std::uint8_t* codes, std::size_t count, char* out) const {
    for (std::size_t i = 0; i < count; ++i) {
      const PaddedUtf8& glyph = glyphs_[codes[i]];
      std::memcpy(out, &glyph, sizeof glyph);
      out += glyph.length;
    }
    return out;
  }

  Utf8RunTable() = default;

  std::array<PaddedUtf8, 256> glyphs_;
  bool asciiIsOwn_ = true;
};

}  // namespace tk

#endif  // THORNKEEPER_BASE_UTF8_RUN_H_
