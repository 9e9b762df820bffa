#include "screen/glyph_set.h"

#include <string>

#include "base/cp437.h"

namespace tk {
namespace {

// ASCII stand-ins: for the control-code glyphs 0-31, and for 128-255.
constexpr char kLowStandIns[] = " oo*****#o#oodd*><|!PS_|^v><L-^v";
constexpr char kHighStandIns[] =
    "CueaaaaceeeiiiAA"   // 128-143
    "EaAooouuyOUcLYPf"   // 144-159
    "aiounNao?--%%!<>"   // 160-175
    ":%#|++++++|+++++"   // 176-191
    "++++-++++++++=++"   // 192-207
    "+++++++++++#####"   // 208-223
    "aBGpSsutFOWd8fen"   // 224-239
    "=+><()/~o..vn2# ";  // 240-255
static_assert(sizeof kLowStandIns == 33 && sizeof kHighStandIns == 129);

// The VT100 line-drawing letter that draws a box line or shade: double
// lines take the single line of the same shape. (The solid block that some
// terminfo entries list is no VT100 glyph: many terminals show it as "0".)
char lineDrawingLetter(char32_t ch) {
  switch (ch) {
    case U'─':
    case U'═':
      return 'q';
    case U'│':
    case U'║':
      return 'x';
    case U'┌':
    case U'╒':
    case U'╓':
    case U'╔':
      return 'l';
    case U'┐':
    case U'╕':
    case U'╖':
    case U'╗':
      return 'k';
    case U'└':
    case U'╘':
    case U'╙':
    case U'╚':
      return 'm';
    case U'┘':
    case U'╛':
    case U'╜':
    case U'╝':
      return 'j';
    case U'├':
    case U'╞':
    case U'╟':
    case U'╠':
      return 't';
    case U'┤':
    case U'╡':
    case U'╢':
    case U'╣':
      return 'u';
    case U'┬':
    case U'╤':
    case U'╥':
    case U'╦':
      return 'w';
    case U'┴':
    case U'╧':
    case U'╨':
    case U'╩':
      return 'v';
    case U'┼':
    case U'╪':
    case U'╫':
    case U'╬':
      return 'n';
    case U'░':
    case U'▒':
    case U'▓':
      return 'a';  // the checker board
    default:
      return 0;
  }
}

// What the terminal takes for `letter` in its line-drawing set, or 0.
std::uint8_t lineDrawingByte(std::string_view acsc, char letter) {
  if (letter == 0) return 0;
  // Stopping at i + 1 leaves out a last letter that has no partner.
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    auto byte = static_cast<std::uint8_t>(acsc[i + 1]);
    // A pair with a control code for its byte is passed over and the search goes on, so "q\x90"
    // alone counts as no entry for q.
    if (acsc[i] == letter && byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0)) {
      return byte;
    }
  }
  return 0;
}

bool sendable(std::uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0; }

}  // namespace

GlyphSet::GlyphSet() {
  for (int code = 0; code < 256; ++code) {
    std::string_view utf8 = cp437GlyphUtf8(static_cast<std::uint8_t>(code));
    Glyph& glyph = glyphs_[code];
    // The bytes get no closing NUL; `size` alone marks their end.
    glyph.size = static_cast<std::uint8_t>(utf8.copy(glyph.bytes, sizeof glyph.bytes));
    glyph.lineDrawing = false;
    glyph.reversed = false;
  }
}

char GlyphSet::asciiStandIn(std::uint8_t code) {
  if (code < 32) return kLowStandIns[code];
  if (code == 127) return '^';
  // Code 205 (═) reads index 77, the 14th character of the 192-207 row, which is '='.
  if (code >= 128) return kHighStandIns[code - 128];
  return static_cast<char>(code);
}

GlyphSet GlyphSet::eightBit(const std::function<std::uint8_t(char32_t)>& byteOf,
                            std::string_view acsc) {
  GlyphSet set;
  set.utf8_ = false;
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<std::uint8_t>(code);
    char32_t ch = cp437Glyph(c);
    Glyph& glyph = set.glyphs_[code];
    glyph = Glyph{{static_cast<char>(asciiStandIn(c))}, 1, false, false};
    if (ch < 0x80) {
      glyph.bytes[0] = static_cast<char>(ch);
    } else if (ch == U'█') {
      glyph.bytes[0] = ' ';
      glyph.reversed = true;
    } else if (std::uint8_t drawn = lineDrawingByte(acsc, lineDrawingLetter(ch)); drawn != 0) {
      // The line-drawing set wins over the terminal's own: KOI8-R has ═ at 0xA0, but that byte is
      // used only if `acsc` offers no q.
      glyph.bytes[0] = static_cast<char>(drawn);
      glyph.lineDrawing = true;
    } else if (std::uint8_t own = byteOf(ch); sendable(own)) {
      glyph.bytes[0] = static_cast<char>(own);
    }
  }
  return set;
}

}  // namespace tk
