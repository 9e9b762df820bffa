#include "reading/sheet_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
      {"éé€", 1, 3},     // columns count characters, not bytes
      {"a\tb€", 1, 10},  // and count a tab as the blanks it stands for
      {"a\x07", 1, 2},   // a control code must be written as its glyph
      {"a\rb", 1, 2},    // a lone CR is no line end
      {"a\r", 1, 2},
      {"a\xC3", 1, 2},  // malformed UTF-8
      {"x\xFFy", 1, 2},
      {"♀", 1, 1},       // code 12 would read back as a page break
      {"■", 1, 1},       // 254 fits no phase
      {"ab√", 1, 3},     // 251 does not fit phase 3
      {"²", 1, 1},       // 253 fits phase 2 only
      {"\u00A0", 1, 1},  // the no-break space is 255, the marker
      {"ok\nok\nok\n\U0001F600", 4, 1},
      {"a\uFEFF", 1, 2},  // a byte-order mark is skipped only at the start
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

// Every problem the encoder finds in `text`, as "LINE:COL: message".
std::vector<std::string> problemsIn(std::string_view text) {
  SheetEncoder encoder;
  std::string out;
  encoder.encode(text, out);
  encoder.finish(out);
  std::vector<std::string> found;
  for (const EncodeError& e : encoder.problems()) {
    found.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message);
  }
  return found;
}

TEST(SheetEncoder, ReportsEveryProblemWithTheCharacterAndWhatToDo) {
  std::vector<std::string> found = problemsIn("Ê\nab²\tx\n\x07 √√√ ■ “q” …\n");
  ASSERT_EQ(found.size(), 8u);
  EXPECT_EQ(found[0], "1:1: 'Ê' (U+00CA) is not in code page 437; write E instead");
  EXPECT_EQ(found[1],
            "2:3: '²' (U+00B2, code 253) cannot be stored in column 3; it fits only in columns "
            "2, 5, 8, 11, 14, 17, ...; move it 2 columns to the right or 1 column to the left");
  EXPECT_EQ(found[2],
            "3:1: control character U+0007 cannot stand in a sheet's text; to store code 7, "
            "write its glyph '•' (U+2022)");
  EXPECT_EQ(found[3],
            "3:3: '√' (U+221A, code 251) cannot be stored in column 3; it fits only in columns "
            "1, 2, 4, 5, 7, 8, ...; move it 1 column to the left or right");
  EXPECT_EQ(found[4],
            "3:7: '■' (U+25A0, code 254) cannot be stored in any column: a stored byte is at most "
            "254; write another character");
  EXPECT_EQ(found[5], "3:9: '“' (U+201C) is not in code page 437; write \" instead");
  EXPECT_EQ(found[6], "3:11: '”' (U+201D) is not in code page 437; write \" instead");
  EXPECT_EQ(found[7], "3:13: '…' (U+2026) is not in code page 437; write ... instead");
}

// With substitution, each character whose problem names a replacement is
// stored as that replacement: the sheet of the hand-fixed text. The others
// stay problems.
TEST(SheetEncoder, SubstitutionStoresTheSuggestedReplacements) {
  const std::string typographic =
      "\u201cQuoted\u201d \u2018x\u2019 \u2013 \u2014 a\u2026 Ê\u00a0b caf\u00e9 \u2022\n";
  const std::string fixed = "\"Quoted\" 'x' - - a... E b caf\u00e9 \u2022\n";
  SheetEncoder encoder;
  encoder.substituteSuggested();
  std::string bytes;
  encoder.encode(typographic, bytes);
  encoder.finish(bytes);
  EXPECT_EQ(encoder.problemCount(), 0u);
  EXPECT_EQ(encoder.substitutions(), 9u);
  EncodeResult byHand = encodeSheet(fixed);
  ASSERT_FALSE(byHand.error);
  EXPECT_EQ(bytes, byHand.bytes);
  // Without it, each is a problem; a character only in the wrong column, or
  // one that no replacement is named for, is one either way.
  SheetEncoder plain;
  std::string none;
  plain.encode(typographic, none);
  EXPECT_EQ(plain.problemCount(), 9u);
  EXPECT_EQ(plain.replaceableProblems(), 9u);
  for (const char* text : {"ab\u00b2\n", "\u25a0\n", "\u4e00\n"}) {
    SheetEncoder still;
    still.substituteSuggested();
    std::string out;
    still.encode(text, out);
    still.finish(out);
    EXPECT_EQ(still.problemCount(), 1u) << text;
    EXPECT_EQ(still.substitutions(), 0u) << text;
    EXPECT_EQ(still.replaceableProblems(), 0u) << text;
  }
}

// Codes 1 to 31 make a sound sheet, but a printer device that takes code
// page 437 obeys them: each is a warning with its place.
TEST(SheetEncoder, WarnsOfCodesAPrinterDeviceObeys) {
  SheetEncoder encoder;
  std::string out;
  encoder.encode("ab\u266A\n\tx\u25CB\u25D9\f\u00A7\u2190\u263A \u2022\u00E9\u25BC\n", out);
  encoder.finish(out);
  EXPECT_EQ(encoder.problemCount(), 0u);
  std::vector<std::string> found;
  for (const EncodeError& w : encoder.warnings()) {
    found.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + ": " + w.message);
  }
  const std::string device =
      " to a printer device that takes code page 437, which obeys it; "
      "other printouts show the glyph";
  EXPECT_EQ(found, (std::vector<std::string>{
                       "1:3: \u266A (code 13) is the control CR" + device,
                       "2:10: \u25CB (code 9) is the control HT" + device,
                       "2:11: \u25D9 (code 10) is the control LF" + device,
                       "2:13: \u00A7 (code 21) is the control NAK" + device,
                       "2:14: \u2190 (code 27) is the control ESC" + device,
                       "2:15: \u263A (code 1) is the control SOH" + device,
                       "2:17: \u2022 (code 7) is the control BEL" + device,
                       "2:19: \u25BC (code 31) is the control US" + device,
                   }));
  EXPECT_EQ(encoder.warningCount(), 8u);
  // Sample-like text: none.
  SheetEncoder plain;
  plain.encode("\u2554\u2550\u2557 caf\u00E9 \u2591\f\n", out);
  EXPECT_EQ(plain.warningCount(), 0u);
}

TEST(SheetEncoder, ColumnAdviceFindsTheNearestColumnThatFits) {
  // ² fits columns 2, 5, 8, ...: from column 1 only to the right.
  EXPECT_EQ(problemsIn("²").at(0),
            "1:1: '²' (U+00B2, code 253) cannot be stored in column 1; it fits only in columns "
            "2, 5, 8, 11, 14, 17, ...; move it 1 column to the right");
  EXPECT_EQ(problemsIn("   ²").at(0).substr(0, 4), "1:4:");
  EXPECT_NE(problemsIn("   ²").at(0).find("move it 1 column to the right or 2 columns to the left"),
            std::string::npos);
  EXPECT_NE(problemsIn("  ²").at(0).find("move it 2 columns to the right or 1 column to the left"),
            std::string::npos);
}

TEST(SheetEncoder, MalformedUtf8IsRefusedWithItsPlace) {
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      // Once stored as a page break: the overlong form of U+000C.
      {"a\xE0\x80\x8C"
       "b",
       "1:2: bytes E0 80 8C are an overlong form of U+000C"},
      {"\xC0\xAF", "1:1: bytes C0 AF are an overlong form of U+002F"},
      {"x\n\xED\xA0\x80", "2:1: bytes ED A0 80 encode the surrogate U+D800"},
      {"\xF4\x90\x80\x80", "1:1: bytes F4 90 80 80 encode U+110000"},
      {"ab\xE2\x95", "1:3: bytes E2 95 begin a UTF-8 sequence that the end of the text cuts off"},
      {"\xE2\x95x", "1:1: bytes E2 95 begin a UTF-8 sequence that ends too soon"},
      {"\x82", "1:1: byte 82 is not UTF-8"},
      {"\xFE", "1:1: byte FE is never part of UTF-8"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found = problemsIn(c.text);
    ASSERT_EQ(found.size(), 1u) << testing::PrintToString(c.text);
    EXPECT_EQ(found[0].substr(0, c.problem.size()), c.problem);
    EXPECT_TRUE(encodeSheet(c.text).error);
  }
  // Each malformed sequence takes one column, so later places stay right.
  EXPECT_EQ(problemsIn("\xE0\x80\x8C€").at(1).substr(0, 4), "1:2:");
}

TEST(SheetEncoder, KeepsTheFirstProblemsAndCountsThemAll) {
  SheetEncoder encoder;
  std::string out;
  for (int i = 0; i < 1000; ++i) encoder.encode("€€\n", out);
  encoder.finish(out);
  EXPECT_EQ(encoder.problemCount(), 2000u);
  ASSERT_EQ(encoder.problems().size(), SheetEncoder::kMaxKept);
  EXPECT_EQ(encoder.problems().back().line, 10);
  EXPECT_EQ(encoder.problems().back().column, 2);
}

TEST(SheetEncoder, TabsExpandToMultiplesOfEight) {
  const std::pair<std::string, std::string> cases[] = {
      {"\tx", "        x"},
      {"a\tx", "a       x"},
      {"1234567\tx", "1234567 x"},
      {"12345678\tx", "12345678        x"},
      {"a\t\tx", "a               x"},
      {"\f\tx", "\f       x"},  // a page break takes its column like any character
      {"é\tx\nab\t", "é       x\nab      "},
  };
  for (const auto& [text, expanded] : cases) {
    EncodeResult result = encodeSheet(text);
    ASSERT_FALSE(result.error) << text;
    EXPECT_EQ(decodeSheet(result.bytes), expanded) << text;
  }
}

TEST(SheetEncoder, SkipsAByteOrderMarkAtTheStart) {
  EXPECT_EQ(encodeSheet("\uFEFFab\r\ncd").bytes, encodeSheet("ab\ncd").bytes);
  EXPECT_EQ(encodeSheet("\uFEFF").bytes, "");
  EXPECT_EQ(encodeSheet("\uFEFF\n").bytes, encodeSheet("\n").bytes);
  EXPECT_TRUE(encodeSheet("\uFEFF\uFEFF").error);  // only the first
}

TEST(SheetEncoder, AnyPieceBoundaryGivesTheSameSheetAndProblems) {
  const std::string text =
      "\uFEFFLine one\r\n\tTab╬é²\r\n\f\r\nbad: \xE0\x80\x8C ■ € \r x\r\n"
      "\U0001F600\xF0\x9F\x98\xE2\x95\x94\n√√√";
  SheetEncoder whole;
  std::string expected;
  whole.encode(text, expected);
  whole.finish(expected);
  ASSERT_GT(whole.problemCount(), 0u);
  for (std::size_t piece = 1; piece <= 9; ++piece) {
    SheetEncoder encoder;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      std::size_t before = out.size();
      std::string_view part = std::string_view(text).substr(at, piece);
      encoder.encode(part, out);
      EXPECT_LE(out.size() - before, 8 * part.size());
    }
    encoder.finish(out);
    EXPECT_EQ(out, expected) << "pieces of " << piece;
    ASSERT_EQ(encoder.problemCount(), whole.problemCount()) << "pieces of " << piece;
    for (std::size_t k = 0; k < whole.problems().size(); ++k) {
      EXPECT_EQ(encoder.problems()[k].line, whole.problems()[k].line);
      EXPECT_EQ(encoder.problems()[k].column, whole.problems()[k].column);
      EXPECT_EQ(encoder.problems()[k].message, whole.problems()[k].message);
    }
  }
}

TEST(SheetEncoder, ACharacterCutOffAtTheEndIsAProblemOnlyThere) {
  SheetEncoder encoder;
  std::string out;
  encoder.encode("x\xE2\x95", out);
  EXPECT_EQ(encoder.problemCount(), 0u);  // the next piece may complete it
  encoder.finish(out);
  ASSERT_EQ(encoder.problemCount(), 1u);
  EXPECT_EQ(encoder.problems()[0].column, 2);
}

TEST(SheetEncoder, MessagesNeverCarryControlCharacters) {
  for (std::string text : {"\x01", "\x1B[2J", "\u202E", "\u0301", "\x7F", "\xC2\x9B"}) {
    for (const std::string& problem : problemsIn(text)) {
      for (char c : problem) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << problem;
      EXPECT_EQ(problem.find("\u202E"), std::string::npos);
    }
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

// Each block loop this processor runs.
class SheetDecoderLoop : public ::testing::TestWithParam<BlockLoop> {};

INSTANTIATE_TEST_SUITE_P(Loops, SheetDecoderLoop, ::testing::ValuesIn(runnableBlockLoops()),
                         [](const ::testing::TestParamInfo<BlockLoop>& loop) {
                           return blockLoopName(loop.param);
                         });

TEST(SheetDecoder, TheSwitchNamesEachLoop) {
  const BlockLoop best = bestBlockLoop();
  EXPECT_EQ(blockLoopFor(nullptr), best);
  EXPECT_EQ(blockLoopFor("wide"), best);
  EXPECT_EQ(blockLoopFor("neither"), best);
  for (BlockLoop loop : runnableBlockLoops()) {
    EXPECT_EQ(blockLoopFor(blockLoopName(loop).c_str()), loop) << blockLoopName(loop);
    EXPECT_EQ(SheetDecoder(loop).loop(), loop) << blockLoopName(loop);
  }
  EXPECT_EQ(blockLoopFor("baseline"), kBaselineLoop);
  // The decoder's own: Highway's loop for AVX-512 VBMI2 where it runs.
  bool vbmi2 = false;
  for (BlockLoop loop : runnableBlockLoops()) {
    EXPECT_EQ(decodingLoopFor(blockLoopName(loop).c_str()), loop) << blockLoopName(loop);
    vbmi2 = vbmi2 || blockLoopName(loop) == "avx3_dl";
  }
  const BlockLoop decoding = decodingLoopFor(nullptr);
  EXPECT_EQ(blockLoopName(decoding), vbmi2 ? "avx3_dl" : blockLoopName(best));
  EXPECT_EQ(decodingLoopFor("neither"), decoding);
  EXPECT_EQ(SheetDecoder().loop(), decodingLoopFor(std::getenv("THORNKEEPER_VECTOR")));
}

TEST_P(SheetDecoderLoop, DecodeAgreesWithTheReaderWholeAndInPieces) {
  for (const std::string& bytes : {mixedSheet(20000, 7), textLikeSheet(20000, 7)}) {
    const std::string expected = readerText(bytes);
    EXPECT_TRUE(decodeSheet(bytes) == expected);
    // Pieces of every size up to a few cycles, so that a marker and its
    // follow byte, and every phase, fall on a boundary; and pieces of a
    // few chunks of the wide loop.
    for (std::size_t piece : [] {
           std::vector<std::size_t> sizes;
           for (std::size_t n = 1; n <= 100; ++n) sizes.push_back(n);
           for (std::size_t n : {127u, 128u, 129u, 191u, 256u, 4097u}) sizes.push_back(n);
           return sizes;
         }()) {
      SheetDecoder decoder(GetParam());
      ASSERT_EQ(decoder.loop(), GetParam());
      std::string out;
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.decode(std::string_view(bytes).substr(at, piece), out);
      }
      ASSERT_TRUE(out == expected) << "pieces of " << piece;
    }
  }
}

// Texts that take each way through a wide loop's step (a chunk is 16, 32
// or 64 stored bytes at a time), each after 0 to 64 bytes of plain text, so
// that each kind of chunk starts at every lane and every phase.
TEST_P(SheetDecoderLoop, EachKindOfChunkDecodesAsTheReaderReads) {
  // `count` lines, each `word` over and over to `width` bytes or a little more.
  auto lines = [](std::size_t width, const std::string& word, int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
      std::string line;
      while (line.size() < width) line += word;
      text += line;
      text += '\n';
    }
    return text;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"plain, no line end", lines(300, "thorn keeper ", 1)},
      {"plain, a line end a chunk", lines(40, "rose falls ", 8)},
      {"plain, two line ends a chunk", lines(14, "heal one", 12)},
      {"plain, more line ends than the plain way takes", lines(5, "ab", 30)},
      {"lines of one character", lines(1, "x", 40)},
      {"empty lines", std::string(70, '\n')},
      {"letters of two bytes", lines(30, "café déjà ", 8)},
      {"a letter of two bytes in each line", lines(12, "a ñ b c d e ", 12)},
      {"box lines", lines(20, "┌──┼──┐║ ░░ ║", 6)},
      {"page breaks and control codes", lines(9, "one\ftwo ☺ ♪ ⌂\f", 6)},
      // Long enough for a stretch of plain chunks to be taken the plain way.
      {"a long stretch of plain text, then letters and boxes",
       lines(70, "each player ", 90) + lines(30, "é ┼ ", 3) + lines(50, "rest ", 40)},
  };
  const std::string tail = lines(200, "draws card ", 1);
  for (const auto& [name, text] : cases) {
    for (std::size_t shift = 0; shift <= 64; ++shift) {
      std::string whole(shift, 'q');
      whole += text;
      whole += tail;
      const EncodeResult encoded = encodeSheet(whole);
      ASSERT_FALSE(encoded.error) << name;
      SheetDecoder decoder(GetParam());
      std::string out;
      decoder.decode(encoded.bytes, out);
      ASSERT_EQ(out, readerText(encoded.bytes)) << name << ", after " << shift;
    }
  }
}

TEST_P(SheetDecoderLoop, DamagedBytesAndFollowBytesOf255DecodeAsTheReaderReads) {
  std::string text(150, 'w');
  text += "\nab\né";
  text += std::string(150, 'v');
  const std::string sound = encodeSheet(text).bytes;
  for (std::size_t at = 0; at < 70; ++at) {
    for (const std::string& fault :
         {std::string(1, '\0'), std::string("\xFF\xFF"), std::string("\xFF\xFF\xFF\xFF")}) {
      std::string bytes = sound;
      bytes.insert(at, fault);
      SheetDecoder decoder(GetParam());
      std::string out;
      decoder.decode(bytes, out);
      ASSERT_EQ(out, readerText(bytes)) << "at " << at;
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

  // A piece at a time, a marker and its follow byte split or not.
  for (std::size_t piece = 1; piece <= 4; ++piece) {
    SheetChecker checker;
    std::vector<SheetFault> faults;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      checker.check(std::string_view(bytes).substr(at, piece), faults);
    }
    std::vector<std::uint64_t> got;
    for (const SheetFault& fault : faults) got.push_back(fault.position);
    EXPECT_EQ(got, positions) << "pieces of " << piece;
  }
}

TEST(SheetCodec, CheckTellsTheFirstFaultsAndCountsThemAll) {
  // Each fault a zero byte after a sound one: faults at 2, 4, 6, ...
  for (std::uint64_t count : {0, 1, 19, 20, 21, 5000}) {
    std::string bytes;
    for (std::uint64_t i = 0; i < count; ++i) bytes += std::string("a\0", 2);
    std::vector<std::uint64_t> told;
    for (std::uint64_t i = 1; i <= std::min<std::uint64_t>(count, SheetChecker::kMaxKept); ++i) {
      told.push_back(2 * i);
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size() + 1}) {
      SheetChecker checker;
      std::vector<SheetFault> faults;
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        checker.check(std::string_view(bytes).substr(at, piece), faults);
      }
      std::vector<std::uint64_t> got;
      for (const SheetFault& fault : faults) {
        EXPECT_FALSE(fault.message.empty());
        got.push_back(fault.position);
      }
      EXPECT_EQ(got, told) << count << " faults in pieces of " << piece;
      EXPECT_EQ(checker.faultCount(), count) << count << " faults in pieces of " << piece;
    }
  }
  EXPECT_EQ(checkSheet(std::string(100, '\0')).size(), SheetChecker::kMaxKept);
}

}  // namespace
}  // namespace tk
