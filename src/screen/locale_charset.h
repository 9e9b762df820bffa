// The character set the terminal speaks, as the locale tells it. A locale
// that names an 8-bit character set (en_US.ISO-8859-1, ru_RU.KOI8-R) gets
// one byte per cell in that set; UTF-8 locales get UTF-8, and so do C, POSIX
// and an unset locale, which say nothing about the terminal (most terminals
// of today take UTF-8).
#ifndef THORNKEEPER_SCREEN_LOCALE_CHARSET_H_
#define THORNKEEPER_SCREEN_LOCALE_CHARSET_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tk {

// The 8-bit character set to speak, or "" for UTF-8. `langinfoCodeset` is
// what the C library says of the locale in force (nl_langinfo(CODESET):
// "ANSI_X3.4-1968" when the locale is C or could not be set);
// `localeName` the name the environment gives (LC_ALL, LC_CTYPE or LANG),
// whose ".CODESET" part counts when the locale is not installed here.
std::string eightBitCodeset(std::string_view langinfoCodeset, std::string_view localeName);

// The locale name in the environment: LC_ALL, else LC_CTYPE, else LANG.
std::string localeNameFromEnvironment();

// The upper half (bytes 0x80-0xFF) of an 8-bit character set, by Unicode.
class EightBitCharset {
 public:
  // Bytes 0xA0-0xFF of `codeset` as the C library converts them; an unknown
  // character set has none (the terminal then gets only ASCII). Bytes
  // 0x80-0x9F are the set's control codes and stand for no character.
  explicit EightBitCharset(const std::string& codeset);

  // The byte of `ch`, or 0 when the set lacks it (ASCII is not looked up).
  std::uint8_t byteOf(char32_t ch) const;
  // The characters of bytes 0x80-0xFF in order, 0 for a byte that stands
  // for none.
  const std::array<char32_t, 128>& upperHalf() const { return upper_; }

 private:
  std::array<char32_t, 128> upper_{};
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_LOCALE_CHARSET_H_
