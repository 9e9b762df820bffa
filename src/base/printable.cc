/*
 * Makes text showable: printable ASCII and well-formed UTF-8 pass, and other bytes become \x and
 * two hex digits. A backslash is doubled, so that one in the text cannot pass for an escape.
 */
#include "base/printable.h"

#include <cstdint>

namespace tk {
namespace {

// The length of the well-formed UTF-8 character at the start of `text` that
// is not a C1 control, or 0.
std::size_t utf8Length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || text.size() < length) return 0;
  // Keeps the lead byte's value bits: for length 3 the mask is 0x3F >> 2, or 0x0F.
  char32_t ch = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    ch = ch << 6 | (byte(i) & 0x3F);
  }
  // Two-byte forms need no check, as leads C0 and C1 are refused above.
  bool shortest = length == 2 || (length == 3 && ch >= 0x800) || (length == 4 && ch >= 0x10000);
  bool valid = ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF) && (ch < 0x80 || ch > 0x9F);
  return shortest && valid ? length : 0;
}

}  // namespace

std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto byte = static_cast<std::uint8_t>(text[0]);
    std::size_t length = byte >= 0x80 ? utf8Length(text) : 1;
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else if (length > 1) {
      out.append(text.substr(0, length));
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      // utf8Length may have given 0, and the loop would then never advance. U+0085, bytes C2 85,
      // comes out as \xC2\x85 in two rounds.
      length = 1;
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace tk
