#include "screen/glyph_set.h"

#include <gtest/gtest.h>

#include "base/cp437.h"

namespace tk {
namespace {

// xterm's line-drawing map, and one that asks for bytes no 8-bit terminal
// may get.
constexpr std::string_view kXtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr std::string_view kHostileAcsc = "q\x90x\x85l\x1Bk\x9B";

std::uint8_t latin1(char32_t ch) { return ch >= 0xA0 && ch <= 0xFF ? ch : 0; }

TEST(GlyphSet, Utf8ByDefault) {
  GlyphSet set;
  EXPECT_TRUE(set.utf8());
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<std::uint8_t>(code);
    EXPECT_EQ(set.bytes(c), cp437GlyphUtf8(c));
    EXPECT_FALSE(set.lineDrawing(c) || set.reversed(c));
  }
}

TEST(GlyphSet, EightBitTerminalsGetOneSafeBytePerCell) {
  auto c1Everywhere = [](char32_t) -> std::uint8_t { return 0x9B; };
  struct Variant {
    const char* name;
    std::function<std::uint8_t(char32_t)> byteOf;
    std::string_view acsc;
  };
  const Variant variants[] = {{"Latin-1, xterm", latin1, kXtermAcsc},
                              {"Latin-1, no line drawing", latin1, ""},
                              {"a set that maps all to C1", c1Everywhere, kHostileAcsc}};
  for (const Variant& v : variants) {
    GlyphSet set = GlyphSet::eightBit(v.byteOf, v.acsc);
    for (int code = 0; code < 256; ++code) {
      std::string_view bytes = set.bytes(static_cast<std::uint8_t>(code));
      ASSERT_EQ(bytes.size(), 1u) << v.name << " " << code;
      auto byte = static_cast<std::uint8_t>(bytes[0]);
      EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte >= 0xA0) << v.name << " " << code;
    }
  }
}

TEST(GlyphSet, LineDrawingOwnCharacterSetOrStandIn) {
  GlyphSet set = GlyphSet::eightBit(latin1, kXtermAcsc);
  struct Case {
    std::uint8_t code;
    char byte;
    bool lineDrawing;
  };
  const Case cases[] = {
      {201, 'l', true},      // ╔ as the single-line corner
      {205, 'q', true},      // ═
      {186, 'x', true},      // ║
      {197, 'n', true},      // ┼
      {206, 'n', true},      // ╬
      {176, 'a', true},      // ░ the checker board
      {178, 'a', true},      // ▓
      {130, '\xE9', false},  // é in Latin-1
      {156, '\xA3', false},  // £
      {248, '\xB0', false},  // °
      {255, ' ', false},     // the no-break space shows as a blank
      {224, 'a', false},     // α: not in Latin-1, so a stand-in
      {24, '^', false},      // ↑
      {220, '#', false},     // ▄
      {'A', 'A', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set.bytes(c.code), std::string(1, c.byte)) << int(c.code);
    EXPECT_EQ(set.lineDrawing(c.code), c.lineDrawing) << int(c.code);
  }
  // The full block is its cell filled: a blank in reverse video.
  EXPECT_EQ(set.bytes(219), " ");
  EXPECT_TRUE(set.reversed(219));
  // Without a line-drawing set, box lines are plain ASCII.
  GlyphSet plain = GlyphSet::eightBit(latin1, "");
  EXPECT_EQ(plain.bytes(201), "+");
  EXPECT_EQ(plain.bytes(205), "=");
  EXPECT_EQ(plain.bytes(179), "|");
  EXPECT_FALSE(plain.lineDrawing(201));
}

}  // namespace
}  // namespace tk
