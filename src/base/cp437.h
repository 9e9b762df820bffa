// Code page 437, the PC text character set: every code 0-255 and the Unicode
// character that shows it, control-code glyphs included.
#ifndef THORNKEEPER_BASE_CP437_H_
#define THORNKEEPER_BASE_CP437_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tk {

// The Unicode character shown for a code: 1-31 and 127 as the PC shows them
// (smiley, heart, arrows, house); 0 and 255 show as blanks.
char32_t cp437Glyph(std::uint8_t code);
// The same glyph as UTF-8, from a table made once: the terminal and the
// printer take it cell by cell and byte by byte.
std::string_view cp437GlyphUtf8(std::uint8_t code);

// The Unicode character of a code as text files hold it: as cp437Glyph, but
// 0 is U+0000 and 255 the no-break space.
char32_t cp437Unicode(std::uint8_t code);

// The code whose glyph is `ch`, or nothing when code page 437 lacks it.
// Plain blanks map to 32, and the no-break space to 255.
std::optional<std::uint8_t> cp437FromUnicode(char32_t ch);

// Appends the UTF-8 form of `ch`.
void appendUtf8(std::string& out, char32_t ch);

// One step of reading UTF-8 text: a character, a malformed sequence, or the
// start of a sequence that the text cuts off (more text may complete it).
enum class Utf8Kind {
  kCharacter,
  kCutOff,
  kStray,      // a continuation byte with no lead byte before it
  kBadByte,    // F8 to FF, which UTF-8 never holds
  kCutShort,   // a lead byte whose sequence ends too soon
  kOverlong,   // a longer form than the character needs
  kSurrogate,  // U+D800 to U+DFFF, which only UTF-16 uses
  kTooLarge,   // above U+10FFFF
};
struct Utf8Step {
  Utf8Kind kind;
  // The bytes taken: the character's, the malformed sequence's (at least 1;
  // a sequence of the right shape counts whole), or all of a cut-off text.
  std::size_t size;
  char32_t value;  // the character; for an overlong form, the one it spells
};
// Reads the character that begins `text`, which is not empty. Strict: only
// the shortest form of a character from U+0000 to U+10FFFF but the
// surrogates is a character.
Utf8Step readUtf8(std::string_view text);

}  // namespace tk

#endif  // THORNKEEPER_BASE_CP437_H_
