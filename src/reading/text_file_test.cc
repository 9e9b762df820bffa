#include "reading/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/failure_of.h"
#include "testing/memory_platform.h"

namespace tk {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  TextFileReader open(std::string bytes) {
    files.add("CATALOG", std::move(bytes));
    return TextFileReader(files.open("CATALOG", Location::kCatalogOpen), Location::kCatalogRead);
  }
  // Every line, its pieces joined; `largestPiece` the longest piece taken.
  std::vector<std::string> lines(std::string bytes) {
    TextFileReader reader = open(std::move(bytes));
    std::vector<std::string> out;
    while (!reader.atEnd()) {
      std::string line;
      for (;;) {
        std::string piece;
        bool ended = reader.readLinePiece(piece);
        largestPiece = std::max(largestPiece, piece.size());
        ++pieces;
        line += piece;
        if (ended) break;
      }
      out.push_back(line);
    }
    return out;
  }
  MemoryFileSystem files;
  std::size_t largestPiece = 0;
  int pieces = 0;
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineEndsAndEndOfFile) {
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},  // a last line without a line end
      {"a\r\nb", {"a", "b"}},
      {"\n\r\n\n", {"", "", ""}},
      {"a\rb\n", {"a\rb"}},  // a lone CR is part of the line
      {"a\r", {"a\r"}},
      {"a\r\r\n", {"a\r"}},
      {"a\n\x1A"
       "b\n",
       {"a"}},  // Ctrl-Z ends the file
      {"a\nb\x1A\n", {"a", "b"}},
      {"a\r\x1A", {"a\r"}},
      {"\x1A", {}},
      {std::string("a\0b\n\0", 5), {std::string("a\0b", 3), std::string(1, '\0')}},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(lines(bytes), expected) << bytes;
}

TEST_F(TextFileTest, Utf8OrCodePage437AlwaysComesOutAsUtf8) {
  struct Case {
    std::string bytes;
    bool utf8;
    Lines lines;
  };
  const Case cases[] = {
      {"plain\n", true, {"plain"}},
      {"Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\n", true, {"Café ╔═"}},
      {"\xEF\xBB\xBF"
       "BOM\r\n",
       true,
       {"BOM"}},  // the byte-order mark is no text
      {"\xEF\xBB\xBF", true, {}},
      // Code page 437 as PC-era files hold it: accents, boxes, shades.
      {"Caf\x82 \xC9\xCD\xBB \xB0\xB1\xB2\n", false, {"Café ╔═╗ ░▒▓"}},
      {"\x82\xC3\xA9\xFF\n", false, {"é├⌐\u00A0"}},  // one bad sequence makes all code page 437
      {"ok\n\xC3", false, {"ok", "├"}},              // a sequence cut off by the end
      {"\xEF\xBB\xBF\x82\n", false, {"∩╗┐é"}},
      {"\xE0\x80\x8C\n", false, {"αÇî"}},      // an overlong form
      {"\x01\t\x1B\n", true, {"\x01\t\x1B"}},  // control codes stay control codes
      {"\x01\x82\n", false, {"\x01é"}},
      // What follows a Ctrl-Z is not part of the file.
      {"\xC3\xA9\n\x1A\x82", true, {"é"}},
      {"\xC3\x1A\xA9", false, {"├"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
    EXPECT_EQ(open(c.bytes).isUtf8(), c.utf8) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, OneBadByteFarIntoTheFileMakesAllOfItCodePage437) {
  std::string bytes = "\xC3\xA9\n" + std::string(3 * TextFileReader::kChunkSize, 'x') + "\n\x82";
  Lines got = lines(bytes);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "├⌐");
  EXPECT_EQ(got[2], "é");
}

TEST_F(TextFileTest, PiecesHoldWholeCharactersWithinTheirBound) {
  const std::size_t chunk = TextFileReader::kChunkSize;
  // Three bytes of UTF-8 for every character, from either character set,
  // and a one-byte offset so that no character ends on a piece boundary.
  std::string utf8 = "x", cp437 = "x";
  for (std::size_t i = 0; i < chunk; ++i) {
    utf8 += "\xE2\x96\x91";
    cp437 += '\xB0';
  }
  for (const std::string& bytes : {utf8, cp437}) {
    TextFileReader reader = open(bytes + "\n");
    std::string line;
    bool ended = false;
    while (!ended) {
      std::string piece;
      ended = reader.readLinePiece(piece);
      EXPECT_LE(piece.size(), chunk);
      EXPECT_FALSE(!piece.empty() && (piece[0] & 0xC0) == 0x80)
          << "a piece starts inside a character";
      line += piece;
    }
    EXPECT_TRUE(line == utf8);
    EXPECT_TRUE(reader.atEnd());
  }
}

TEST_F(TextFileTest, LineEndAcrossTheReadBuffer) {
  const std::size_t chunk = TextFileReader::kChunkSize;
  std::string first(chunk - 1, 'x');
  EXPECT_EQ(lines(first + "\r\ny"), (Lines{first, "y"}));
  std::string full(chunk, 'x');
  EXPECT_EQ(lines(full + "\ny\n"), (Lines{full, "y"}));
  EXPECT_EQ(lines(full + "\r"), (Lines{full + "\r"}));
}

TEST_F(TextFileTest, LongLineIsReadInBoundedPieces) {
  const std::size_t tenMiB = 10u << 20;
  std::string longLine(tenMiB, 'x');
  longLine[12345] = 'y';
  Lines got = lines(longLine + "\r\nend");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0] == longLine);
  EXPECT_EQ(got[1], "end");
  EXPECT_LE(largestPiece, TextFileReader::kChunkSize);
  EXPECT_GE(pieces, static_cast<int>(tenMiB / TextFileReader::kChunkSize));
}

TEST_F(TextFileTest, ReadFaultCarriesTheReadersLocation) {
  files.failReads("CATALOG");
  TextFileReader reader = open("a\n");
  EXPECT_TRUE(failsWith([&] { reader.atEnd(); }, ErrorCode::kDeviceIo, Location::kCatalogRead))
      << "no failure";
}

TEST_F(TextFileTest, StaysAtItsEnd) {
  TextFileReader reader = open("a\n");
  std::string piece;
  EXPECT_FALSE(reader.atEnd());
  EXPECT_TRUE(reader.readLinePiece(piece));
  EXPECT_TRUE(reader.atEnd());
  EXPECT_TRUE(reader.atEnd());
  EXPECT_TRUE(reader.readLinePiece(piece));
  EXPECT_EQ(piece, "a");
}

}  // namespace
}  // namespace tk
