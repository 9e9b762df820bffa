#include "reading/sheet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437.h"
#include "reading/scramble.h"
#include "reading/sheet_reader.h"
#include "testing/memory_platform.h"
#include "testing/mixed_sheet.h"

namespace tk {
namespace {

// Every code that can stand anywhere in a line, 1 to 250 but the page break,
// 16 to a line: as UTF-8 glyphs, and as the codes with "|" for a line end.
struct AllCharacters {
  std::string text;
  std::string codes;
};

AllCharacters everyStorableCharacter() {
  AllCharacters all;
  int inLine = 0;
  for (int code = 1; code <= 250; ++code) {
    if (code == kPageBreakCode) continue;
    appendUtf8(all.text, cp437Unicode(code));
    all.codes += static_cast<char>(code);
    if (++inLine == 16) {
      all.text += '\n';
      all.codes += '|';
      inLine = 0;
    }
  }
  return all;
}

TEST(SheetCodec, EveryStorableCharacterRoundTrips) {
  const std::string samples[] = {
      everyStorableCharacter().text,
      "╔═══╗\n║ █▓▒░ ║\n╚═══╝\n",
      "Café ñ Ü ß αΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·\n",
      "☺☻♥♦♣♠•◘○◙♂♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂",
      "Page one\n\fPage two\nx\fy\n",  // a page break is a stored character
      "\n\n",
  };
  for (const std::string& text : samples) {
    EncodeResult encoded = encodeSheet(text);
    ASSERT_FALSE(encoded.error) << encoded.error->message;
    EXPECT_EQ(decodeSheet(encoded.bytes), text);
    EXPECT_TRUE(checkSheet(encoded.bytes).empty()) << text;
  }
}

TEST(SheetCodec, HighCodesWhereTheirPhaseAllowsThem) {
  // √ (251) fits phases 1 and 2, ² (253) phase 2 only.
  EXPECT_FALSE(encodeSheet("√√").error);
  EXPECT_FALSE(encodeSheet("a²").error);
  EXPECT_FALSE(encodeSheet("ab\n√").error);
}

// Every item the program's reader gives for the bytes, in order.
template <typename Take>
void readItems(const std::string& bytes, Take take) {
  MemoryFileSystem files;
  files.add("TKSUPT1", bytes);
  ReadingState state = openSheet(files, "TKSUPT1");
  for (SheetItem item = nextSheetItem(state); item.kind != SheetItemKind::kEndOfSheet;
       item = nextSheetItem(state)) {
    take(item);
  }
}

// The codes of the text, "|" at a line end and "^" at a page break.
std::string readBack(const std::string& bytes) {
  std::string out;
  readItems(bytes, [&](SheetItem item) {
    out += item.kind == SheetItemKind::kLineEnd     ? '|'
           : item.kind == SheetItemKind::kPageBreak ? '^'
                                                    : static_cast<char>(item.code);
  });
  return out;
}

TEST(SheetCodec, TheReaderDecodesWhatTheWriterStores) {
  EncodeResult encoded = encodeSheet("Aé╬\n\n12\f3\nend");
  ASSERT_FALSE(encoded.error);
  EXPECT_EQ(readBack(encoded.bytes), "A\x82\xCE||12^3|end");

  AllCharacters all = everyStorableCharacter();
  EXPECT_EQ(readBack(encodeSheet(all.text).bytes), all.codes);
}

TEST(SheetCodec, LineEnds) {
  const std::string marker = {'\xFF', static_cast<char>(kFollowByte)};
  EXPECT_EQ(encodeSheet("ab\r\ncd\r\n").bytes, encodeSheet("ab\ncd\n").bytes);
  EXPECT_EQ(encodeSheet("ab\n").bytes, encodeSheet("ab").bytes + marker);
  EXPECT_EQ(encodeSheet("ab").bytes.size(), 2u);  // no marker after the last line
  EXPECT_EQ(encodeSheet("").bytes, "");
  EXPECT_EQ(decodeSheet(encodeSheet("ab\r\ncd").bytes), "ab\ncd");
}

TEST(SheetCodec, UnsupportedCharacterNamesItsPlaceAndGivesNoOutput) {
  struct Case {
    std::string text;
    int line;
    int column;
  };
  const Case cases[] = {
      {"€", 1, 1},
      {"ab\ncd€ef", 2, 3},
      {"ab\r\nc€", 2, 2},
      {"éé€", 1, 3},    // columns count characters, not bytes
      {"a\tb", 1, 2},   // a control code must be written as its glyph
      {"a\rb", 1, 2},   // a lone CR is no line end
      {"a\xC3", 1, 2},  // malformed UTF-8
      {"x\xFFy", 1, 2},
      {"♀", 1, 1},       // code 12 would read back as a page break
      {"■", 1, 1},       // 254 fits no phase
      {"ab√", 1, 3},     // 251 does not fit phase 3
      {"²", 1, 1},       // 253 fits phase 2 only
      {"\u00A0", 1, 1},  // the no-break space is 255, the marker
      {"ok\nok\nok\n\U0001F600", 4, 1},
  };
  for (const Case& c : cases) {
    EncodeResult result = encodeSheet(c.text);
    ASSERT_TRUE(result.error) << c.text;
    EXPECT_EQ(result.error->line, c.line) << c.text;
    EXPECT_EQ(result.error->column, c.column) << c.text;
    EXPECT_FALSE(result.error->message.empty());
    EXPECT_EQ(result.bytes, "") << c.text;
  }
}

TEST(SheetCodec, DecodeShowsADamagedByteAsTheReplacement) {
  std::string bytes = {0, 'B' + 1, '\xFF', '\x0A', 'C' + 3};
  EXPECT_EQ(decodeSheet(bytes), "■B\nC");
}

// What the program's reader shows for the bytes, as UTF-8.
std::string readerText(const std::string& bytes) {
  std::string out;
  readItems(bytes, [&](SheetItem item) {
    if (item.kind == SheetItemKind::kLineEnd) {
      out += '\n';
    } else if (item.kind == SheetItemKind::kPageBreak) {
      out += '\f';
    } else {
      appendUtf8(out, cp437Unicode(item.code));
    }
  });
  return out;
}

TEST(SheetCodec, DecodeAgreesWithTheReaderWholeAndInPieces) {
  for (const std::string& bytes : {mixedSheet(20000, 7), textLikeSheet(20000, 7)}) {
    const std::string expected = readerText(bytes);
    EXPECT_TRUE(decodeSheet(bytes) == expected);
    // Pieces of every size up to a few cycles, so that a marker and its
    // follow byte, and every phase, fall on a boundary.
    for (std::size_t piece = 1; piece <= 100; ++piece) {
      SheetDecoder decoder;
      std::string out;
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.decode(std::string_view(bytes).substr(at, piece), out);
      }
      ASSERT_TRUE(out == expected) << "pieces of " << piece;
    }
  }
}

TEST(SheetCodec, CheckReportsEveryFaultWithItsPosition) {
  const std::string bytes = {
      0,    // 1: below the phase 1 offset
      'a',  // 2
      '\xFF',
      '\xFF',                                    // 3, 4: a follow byte of 255
      static_cast<char>(scrambleOffset(1) - 1),  // 5: a new line, phase 1
      0,                                         // 6: phase 2
      static_cast<char>(scrambleOffset(3) - 1),  // 7: phase 3
      static_cast<char>(scrambleOffset(1)),      // 8: the lowest sound byte
      '\xFF',                                    // 9: a marker as the last byte
  };
  std::vector<std::uint64_t> positions;
  for (const SheetFault& fault : checkSheet(bytes)) {
    EXPECT_FALSE(fault.message.empty());
    positions.push_back(fault.position);
  }
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{1, 4, 5, 6, 7}));
  EXPECT_TRUE(checkSheet("").empty());
}

}  // namespace
}  // namespace tk
