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
      {"\x82\xC3\xA9\xFF\n", {"\x82\xC3\xA9\xFF"}},  // other bytes pass as they stand
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(lines(bytes), expected) << bytes;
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
