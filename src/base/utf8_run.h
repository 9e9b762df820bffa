// The text of every code page 437 code in one character set, made once: the
// table that the sheet text's fast path (reading/sheet_text.h) turns into
// its own lanes, so that a box line costs about what a line of prose costs.
#ifndef THORNKEEPER_BASE_UTF8_RUN_H_
#define THORNKEEPER_BASE_UTF8_RUN_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "base/cp437.h"

namespace tk {

struct PaddedUtf8 {
  char bytes[3];
  std::uint8_t length;
};

// The UTF-8 of every code, made from `unicodeOf`, which must give each of
// the codes 32 to 126 as itself.
class Utf8RunTable {
 public:
  explicit Utf8RunTable(char32_t (*unicodeOf)(std::uint8_t));
  // Every code as its own one byte, for code page 437 text.
  static Utf8RunTable singleBytes();

  // The text of one code.
  std::string_view of(std::uint8_t code) const {
    return {glyphs_[code].bytes, glyphs_[code].length};
  }

 private:
  Utf8RunTable() = default;

  std::array<PaddedUtf8, 256> glyphs_;
};

}  // namespace tk

#endif  // THORNKEEPER_BASE_UTF8_RUN_H_
