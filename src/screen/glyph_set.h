// How each code page 437 code goes to the terminal. A terminal that speaks
// UTF-8 gets the glyph's UTF-8. A terminal in an 8-bit character set (a
// Latin-1 locale, say) gets one byte per cell, and never a byte from 0x80
// to 0x9F, which such a terminal takes for a control code: box lines and
// shades from the terminal's line-drawing set, the full block as a blank in
// reverse video, other glyphs in its own character set where it has them,
// else a plain ASCII stand-in.
#ifndef THORNKEEPER_SCREEN_GLYPH_SET_H_
#define THORNKEEPER_SCREEN_GLYPH_SET_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tk {

class GlyphSet {
 public:
  // UTF-8 for every code.
  GlyphSet();

  // For an 8-bit terminal. `byteOf` gives a character's byte in the
  // terminal's character set, 0 where it has none. `acsc` is terminfo's
  // map of the line-drawing set: pairs of a VT100 line-drawing letter and
  // the byte this terminal takes for it in that set.
  static GlyphSet eightBit(const std::function<std::uint8_t(char32_t)>& byteOf,
                           std::string_view acsc);

  std::string_view bytes(std::uint8_t code) const {
    return {glyphs_[code].bytes, glyphs_[code].size};
  }
  // True where the bytes are to be sent in the line-drawing set.
  bool lineDrawing(std::uint8_t code) const { return glyphs_[code].lineDrawing; }
  // True where the bytes are a blank to be shown in reverse video: a cell
  // filled with its foreground colour.
  bool reversed(std::uint8_t code) const { return glyphs_[code].reversed; }
  bool utf8() const { return utf8_; }

  // The plain ASCII character that stands in for a code.
  static char asciiStandIn(std::uint8_t code);

 private:
  struct Glyph {
    char bytes[4];
    std::uint8_t size;
    bool lineDrawing;
    bool reversed;
  };
  std::array<Glyph, 256> glyphs_;
  bool utf8_ = true;
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_GLYPH_SET_H_
