/*
 * Finds out from the locale which 8-bit character set the terminal speaks, if any, and builds the
 * upper half of that set. eightBitCodeset weighs the C library's answer against the locale name,
 * and an empty result means UTF-8. EightBitCharset asks iconv about each byte once, in its
 * constructor, and answers from its array afterwards.
 */
#include "screen/locale_charset.h"

#include <iconv.h>

#include <cctype>
#include <cstdlib>

namespace tk {
namespace {

// Upper case without punctuation: "utf8", "UTF-8" and "Utf_8" are one name.
std::string normalized(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

bool saysNothing(std::string_view codeset) {
  std::string name = normalized(codeset);
  return name.empty() || name == "ANSIX341968" || name == "ASCII" || name == "USASCII" ||
         name == "UTF8";
}

// "en_US.ISO-8859-1@euro" gives "ISO-8859-1".
std::string_view codesetPart(std::string_view localeName) {
  auto dot = localeName.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view rest = localeName.substr(dot + 1);
  return rest.substr(0, rest.find('@'));
}

}  // namespace

std::string eightBitCodeset(std::string_view langinfoCodeset, std::string_view localeName) {
  // This must come before saysNothing, which also accepts UTF-8: otherwise a locale name with
  // another character set could overrule the C library.
  if (normalized(langinfoCodeset) == "UTF8") return {};
  if (!saysNothing(langinfoCodeset)) return std::string(langinfoCodeset);
  std::string_view named = codesetPart(localeName);
  if (saysNothing(named)) return {};
  return std::string(named);
}

std::string localeNameFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset, so the next one is tried.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

EightBitCharset::EightBitCharset(const std::string& codeset) {
  // With the byte order named, iconv writes no byte order mark, and one character is exactly four
  // bytes.
  iconv_t convert = ::iconv_open("UTF-32LE", codeset.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) return;
  for (int byte = 0xA0; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    unsigned char out[8] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ::iconv(convert, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(convert, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        sizeof out - outLeft != 4) {
      // The entry stays 0, which stands for no character.
      continue;
    }
    upper_[byte - 0x80] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }
  ::iconv_close(convert);
}

std::uint8_t EightBitCharset::byteOf(char32_t ch) const {
  // This also turns away 0, which would otherwise match the first empty entry.
  if (ch < 0x80) return 0;
  for (int i = 0x20; i < 128; ++i) {
    if (upper_[i] == ch) return static_cast<std::uint8_t>(0x80 + i);
  }
  return 0;
}

}  // namespace tk
