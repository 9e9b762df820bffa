/*
 * Fills a table of 256 short texts indexed by code, either UTF-8 from a callback or the raw byte
 * itself.
 */
#include "base/utf8_run.h"

#include <string>

namespace tk {

Utf8RunTable::Utf8RunTable(char32_t (*unicodeOf)(std::uint8_t)) : glyphs_() {
  for (int code = 0; code < 256; ++code) {
    std::string text;
    appendUtf8(text, unicodeOf(static_cast<std::uint8_t>(code)));
    PaddedUtf8& glyph = glyphs_[code];
    text.copy(glyph.bytes, sizeof glyph.bytes);
    glyph.length = static_cast<std::uint8_t>(text.size());
  }
}

Utf8RunTable Utf8RunTable::singleBytes() {
  Utf8RunTable table;
  for (int code = 0; code < 256; ++code) {
    // Length 1 even for code 0, whose text is one NUL byte, not empty.
    table.glyphs_[code] = {{static_cast<char>(code), 0, 0}, 1};
  }
  return table;
}

}  // namespace tk
