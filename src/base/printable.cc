#include "base/printable.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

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

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Where the password of the address whose authority begins `rest` lies
// (from its first byte to the "@" after it), or nothing. A password with a
// "/" in it is no address, but it is a password all the same.
std::optional<std::pair<std::size_t, std::size_t>> passwordIn(std::string_view rest) {
  std::string_view run = rest.substr(0, rest.find_first_of(" \t\n\"'"));
  std::size_t authorityEnd = std::min(run.find_first_of("/?#"), run.size());
  std::size_t at = run.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos) {
    at = run.find('@', authorityEnd);
    if (at == std::string_view::npos) return std::nullopt;
  }
  std::size_t colon = run.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // host:631/printers/a@b holds a port, not a password.
  if (at > authorityEnd && allDigits(run.substr(colon + 1, authorityEnd - colon - 1))) {
    return std::nullopt;
  }
  return std::make_pair(colon + 1, at);
}

}  // namespace

std::string withoutPasswords(std::string_view text) {
  std::string out;
  while (true) {
    std::size_t scheme = text.find("://");
    if (scheme == std::string_view::npos) break;
    std::size_t start = scheme + 3;
    out.append(text.substr(0, start));
    text.remove_prefix(start);
    if (auto password = passwordIn(text)) {
      out.append(text.substr(0, password->first)).append("***");
      text.remove_prefix(password->second);
    }
  }
  out.append(text);
  return out;
}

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
