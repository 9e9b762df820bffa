/*
 * Checks the tables between the 256 codes and Unicode, then the UTF-8 writer and the strict
 * reader. Glyphs are compared with values written out by hand, after which a loop over every code
 * ties cp437Glyph, cp437Unicode and cp437FromUnicode to one another. The UTF-8 half goes the same
 * way: fixed byte strings for the edges, then a sweep in which readUtf8 must undo appendUtf8.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace tk {
namespace {

// Code n stands at index n - 1, as code 0 is left out. In UTF-32 each glyph is one element, so the
// index holds for all of them.
std::u32string controlGlyphs() { return U"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"; }

TEST(Cp437, ControlCodesShowThePcGlyphs) {
  const std::u32string glyphs = controlGlyphs();
  // Ends the test here if a glyph is lost, since the loop below would index past the end of a
  // shorter string.
  ASSERT_EQ(glyphs.size(), 31u);
  for (int code = 1; code <= 31; ++code) {
    EXPECT_EQ(cp437Glyph(code), glyphs[code - 1]) << code;
    EXPECT_EQ(cp437Unicode(code), glyphs[code - 1]) << code;
  }
  EXPECT_EQ(cp437Glyph(127), U'⌂');
  EXPECT_EQ(cp437Unicode(127), U'⌂');
}

TEST(Cp437, NulAndNoBreakSpaceShowAsBlanks) {
  EXPECT_EQ(cp437Glyph(0), U' ');
  EXPECT_EQ(cp437Glyph(255), U' ');
  EXPECT_EQ(cp437Unicode(0), U'\0');
  EXPECT_EQ(cp437Unicode(255), U'\u00A0');
  // Codes 0, 32 and 255 all show a blank, so the way back has to settle on one: 32.
  EXPECT_EQ(cp437FromUnicode(U' '), 32);
  EXPECT_EQ(cp437FromUnicode(U'\u00A0'), 255);
  EXPECT_EQ(cp437FromUnicode(U'\0'), 0);
}

TEST(Cp437, SampleOfTheUpperHalf) {
  const std::pair<int, char32_t> cases[] = {
      {128, U'Ç'}, {130, U'é'}, {154, U'Ü'}, {158, U'₧'}, {159, U'ƒ'}, {169, U'⌐'},
      {176, U'░'}, {177, U'▒'}, {178, U'▓'}, {179, U'│'}, {186, U'║'}, {187, U'╗'},
      {188, U'╝'}, {200, U'╚'}, {201, U'╔'}, {205, U'═'}, {206, U'╬'}, {219, U'█'},
      {220, U'▄'}, {223, U'▀'}, {224, U'α'}, {225, U'ß'}, {226, U'Γ'}, {227, U'π'},
      {234, U'Ω'}, {236, U'∞'}, {249, U'∙'}, {250, U'·'}, {251, U'√'}, {254, U'■'},
  };
  for (const auto& [code, glyph] : cases) EXPECT_EQ(cp437Glyph(code), glyph) << code;
}

TEST(Cp437, EveryCodeRoundTrips) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    char32_t ch = cp437Unicode(code);
    // insert gives false for a character already in the set. Two codes with one character could
    // not both come back from cp437FromUnicode.
    EXPECT_TRUE(seen.insert(ch).second) << "two codes share U+" << std::hex << unsigned{ch};
    EXPECT_EQ(cp437FromUnicode(ch), code) << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(ch, static_cast<char32_t>(code));
    }
    // What the screen shows leads back to the code, blanks to the space.
    int shown = code == 0 || code == 255 ? 32 : code;
    EXPECT_EQ(cp437FromUnicode(cp437Glyph(code)), shown) << code;
  }
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoCode) {
  // Tab and line feed are here because codes 9 and 10 stand for the glyphs ○ and ◙, not for U+0009
  // and U+000A.
  for (char32_t ch : {U'€', U'À', U'\u2028', U'\uFFFD', U'\U0001F600', U'\t', U'\n'}) {
    EXPECT_EQ(cp437FromUnicode(ch), std::nullopt) << static_cast<unsigned>(ch);
  }
}

TEST(AppendUtf8, EncodesEachLength) {
  // The length grows at 0x80, 0x800 and 0x10000, so the cases stand on both sides of each. For
  // 0xE9 the top bits 00011 go into C3 and the low six, 101001, into A9.
  const std::pair<char32_t, std::string> cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2554, "\xE2\x95\x94"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
  };
  for (const auto& [ch, utf8] : cases) {
    // Starts with text in place, to show that the character is appended and nothing is
    // overwritten.
    std::string out = "x";
    appendUtf8(out, ch);
    EXPECT_EQ(out, "x" + utf8) << std::hex << static_cast<unsigned>(ch);
  }
}

TEST(ReadUtf8, TakesEveryShortestFormAndRefusesTheRest) {
  struct Case {
    std::string text;
    Utf8Kind kind;
    std::size_t size;
    char32_t value;
  };
  // Where a sequence spells no number, the value 0 only fills the field and is not compared. F4 90
  // 80 80 spells 4 << 18 plus 0x10 << 12, which is 0x110000, the first value too large.
  const Case cases[] = {
      {"A", Utf8Kind::kCharacter, 1, U'A'},
      {std::string(1, '\0'), Utf8Kind::kCharacter, 1, 0},
      {"\xC2\x80", Utf8Kind::kCharacter, 2, 0x80},
      {"\xE2\x95\x94x", Utf8Kind::kCharacter, 3, 0x2554},  // the rest is left
      {"\xEF\xBF\xBF", Utf8Kind::kCharacter, 3, 0xFFFF},
      {"\xF4\x8F\xBF\xBF", Utf8Kind::kCharacter, 4, 0x10FFFF},
      {"\xE0\x80\x8C", Utf8Kind::kOverlong, 3, 0x0C},  // a page break in disguise
      {"\xC0\xAF", Utf8Kind::kOverlong, 2, U'/'},
      {"\xC1\xBF", Utf8Kind::kOverlong, 2, 0x7F},
      {"\xF0\x8F\xBF\xBF", Utf8Kind::kOverlong, 4, 0xFFFF},
      {"\xED\xA0\x80", Utf8Kind::kSurrogate, 3, 0xD800},
      {"\xED\xBF\xBF", Utf8Kind::kSurrogate, 3, 0xDFFF},
      {"\xF4\x90\x80\x80", Utf8Kind::kTooLarge, 4, 0x110000},
      {"\xF7\xBF\xBF\xBF", Utf8Kind::kTooLarge, 4, 0x1FFFFF},
      {"\x80", Utf8Kind::kStray, 1, 0},
      {"\xBFx", Utf8Kind::kStray, 1, 0},
      {"\xF8\x88\x80\x80\x80", Utf8Kind::kBadByte, 1, 0},
      {"\xFF", Utf8Kind::kBadByte, 1, 0},
      {"\xE2\x95x", Utf8Kind::kCutShort, 2, 0},  // the x is the next character
      {"\xC3\n", Utf8Kind::kCutShort, 1, 0},
      {"\xE2\x95", Utf8Kind::kCutOff, 2, 0},
      {"\xF0", Utf8Kind::kCutOff, 1, 0},
  };
  for (const Case& c : cases) {
    Utf8Step step = readUtf8(c.text);
    EXPECT_EQ(step.kind, c.kind) << testing::PrintToString(c.text);
    EXPECT_EQ(step.size, c.size) << testing::PrintToString(c.text);
    if (c.kind == Utf8Kind::kCharacter || c.kind == Utf8Kind::kOverlong ||
        c.kind == Utf8Kind::kSurrogate || c.kind == Utf8Kind::kTooLarge) {
      EXPECT_EQ(step.value, c.value) << testing::PrintToString(c.text);
    }
  }
}

TEST(ReadUtf8, ReadsBackEveryCharacterAppendUtf8Writes) {
  // Takes every character below 0x3000 and then each 97th, which keeps the sweep short. The steps
  // from 0x3000 land exactly on 0x10FFFF, so the last character is tested too.
  for (char32_t ch = 0; ch <= 0x10FFFF; ch += ch < 0x3000 ? 1 : 97) {
    // readUtf8 reports surrogates as kSurrogate, so they cannot come back as characters.
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;
    std::string text;
    appendUtf8(text, ch);
    Utf8Step step = readUtf8(text);
    ASSERT_EQ(step.kind, Utf8Kind::kCharacter) << std::hex << static_cast<unsigned>(ch);
    ASSERT_EQ(step.size, text.size());
    ASSERT_EQ(step.value, ch);
  }
}

}  // namespace
}  // namespace tk
