#include "reading/sheet_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/page_buffer.h"
#include "base/posix_file_system.h"
#include "reading/scramble.h"
#include "reading/sheet_codec.h"
#include "testing/failure_of.h"
#include "testing/item_text.h"
#include "testing/memory_platform.h"
#include "testing/mixed_sheet.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

constexpr char kMarker = '\xFF';
constexpr char kFollow = '\x0A';
constexpr std::size_t kWindow = ReadingState::kWindowSize;

// The stored bytes of one line body, '^' standing for a page break; no line end.
std::string body(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int code = text[i] == '^' ? kPageBreakCode : static_cast<unsigned char>(text[i]);
    out += static_cast<char>(code + scrambleOffset(static_cast<int>(i % 3) + 1));
  }
  return out;
}

std::string line(const std::string& text) { return body(text) + kMarker + kFollow; }

// Reads to the end: characters as they are, "|" for a line end, "^" for a
// page break. Checks the position bound at every step.
std::string readRest(ReadingState& state) {
  std::string out;
  for (;;) {
    SheetItem item = nextSheetItem(state);
    EXPECT_LE(state.position, state.length + 2);
    EXPECT_LE(state.window.size(), kWindow);
    switch (item.kind) {
      case SheetItemKind::kEndOfSheet:
        return out;
      case SheetItemKind::kLineEnd:
        out += '|';
        break;
      case SheetItemKind::kPageBreak:
        out += '^';
        break;
      case SheetItemKind::kCharacter:
        out += static_cast<char>(item.code);
        break;
    }
  }
}

class SheetReaderTest : public ::testing::Test {
 protected:
  ReadingState open(std::string bytes) {
    files.add("TKSUPT1", std::move(bytes));
    return openSheet(files, "TKSUPT1");
  }
  std::string readAll(std::string bytes) {
    ReadingState state = open(std::move(bytes));
    return readRest(state);
  }
  MemoryFileSystem files;
};

TEST_F(SheetReaderTest, DecodesLinesItemByItem) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {body("ABCDEFG"), "ABCDEFG"},              // the phase cycles 1, 2, 3, 1, ...
      {line("ABCD") + body("EFG"), "ABCD|EFG"},  // every line starts in phase 1
      {line("AB") + line("CDE") + line("F"), "AB|CDE|F|"},
      {body("A") + kMarker, "A|"},  // a marker as the last byte has no follow byte
      {std::string{kMarker, kFollow, kMarker, kFollow}, "||"},
      {std::string{kMarker}, "|"},
      {body("A^CD"), "A^CD"},  // a page break keeps its place in the cycle
      {body("^") + kMarker + '\x00' + body("B"), "^|B"},
  };
  for (const auto& [bytes, items] : cases) EXPECT_EQ(readAll(bytes), items) << items;
}

TEST_F(SheetReaderTest, FollowByteIsSkippedWhateverItsValue) {
  for (int follow : {0, 3, 12, 65, 254}) {
    std::string bytes = body("AB") + kMarker + static_cast<char>(follow) + body("C");
    EXPECT_EQ(readAll(bytes), "AB|C") << follow;
  }
}

TEST_F(SheetReaderTest, StoredBytesAtAndBelowTheirOffset) {
  // Offsets of phases 1, 2, 3; a byte equal to its offset is character 0.
  std::string atOffset = {static_cast<char>(scrambleOffset(1)),
                          static_cast<char>(scrambleOffset(2)),
                          static_cast<char>(scrambleOffset(3))};
  EXPECT_EQ(readAll(atOffset), std::string(3, '\0'));
  // Below: a damaged file; the replacement takes the byte's place in the cycle.
  std::string damaged = {0, static_cast<char>('B' + scrambleOffset(2)),
                         static_cast<char>(scrambleOffset(3) - 1),
                         static_cast<char>('D' + scrambleOffset(1))};
  EXPECT_EQ(readAll(damaged), (std::string{'\xFE', 'B', '\xFE', 'D'}));
  // The highest storable byte in each phase.
  std::string highest = {'\xFE', '\xFE', '\xFE'};
  std::string codes = {static_cast<char>(254 - scrambleOffset(1)),
                       static_cast<char>(254 - scrambleOffset(2)),
                       static_cast<char>(254 - scrambleOffset(3))};
  EXPECT_EQ(readAll(highest), codes);
}

TEST_F(SheetReaderTest, EndOfSheetRepeatsWithoutMovingOn) {
  for (const std::string& bytes : {std::string(), body("AB"), body("A") + kMarker}) {
    ReadingState state = open(bytes);
    readRest(state);
    std::uint64_t position = state.position;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(nextSheetItem(state).kind, SheetItemKind::kEndOfSheet);
    }
    EXPECT_EQ(state.position, position);
    EXPECT_EQ(state.position, bytes.size() + 1);
  }
}

TEST_F(SheetReaderTest, SeekLineStart) {
  // Positions: AB = 1-2, marker 3, follow 4, CD 5-6, marker 7, follow 8, EF 9-10.
  const std::string bytes = line("AB") + line("CD") + body("EF");
  const std::pair<std::uint64_t, std::string> found[] = {
      {0, "CD|EF"}, {2, "CD|EF"}, {3, "EF"}, {4, "EF"}, {6, "EF"},
  };
  for (const auto& [start, rest] : found) {
    ReadingState state = open(bytes);
    nextSheetItem(state);  // mid-line, in phase 1: the seek restarts the cycle
    EXPECT_TRUE(seekLineStart(state, start)) << start;
    EXPECT_EQ(state.phase, 0);
    EXPECT_EQ(readRest(state), rest) << start;
  }
  for (std::uint64_t start : {7, 8, 10, 11}) {
    ReadingState state = open(bytes);
    EXPECT_FALSE(seekLineStart(state, start)) << start;
    EXPECT_GT(state.position, state.length);
    EXPECT_EQ(readRest(state), "") << start;
  }
}

TEST_F(SheetReaderTest, SeekLineStartAtTheEdges) {
  ReadingState empty = open("");
  EXPECT_FALSE(seekLineStart(empty, 0));
  EXPECT_EQ(readRest(empty), "");

  ReadingState lastMarker = open(body("AB") + kMarker);
  EXPECT_TRUE(seekLineStart(lastMarker, 0));
  EXPECT_EQ(lastMarker.position, lastMarker.length + 1);
  EXPECT_EQ(readRest(lastMarker), "");
}

// Lines of 100 bytes, each body naming its line, so that any line read
// shows where the reading is.
std::string numberedLine(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "L%05d", number);
  std::string text = name;
  text.resize(98, static_cast<char>('a' + number % 26));
  return text;
}

std::string numberedLines(int count) {
  std::string bytes;
  for (int n = 0; n < count; ++n) bytes += line(numberedLine(n));
  return bytes;
}

// Reads the items of one line, its line end included.
std::string readLine(ReadingState& state) {
  std::string out;
  for (;;) {
    SheetItem item = nextSheetItem(state);
    if (item.kind == SheetItemKind::kEndOfSheet) return out + "$";
    if (item.kind == SheetItemKind::kLineEnd) return out;
    out += static_cast<char>(item.code);
  }
}

TEST_F(SheetReaderTest, ReadsAcrossWindowEdges) {
  // Windows start where a byte is first wanted: at 1, then at the second
  // line. The first marker is the last byte of the first window, its follow
  // byte beyond it; the second line fills the second window exactly, so its
  // marker is the first byte of the third.
  const std::string lines[] = {std::string(kWindow - 1, 'x'), std::string(kWindow, 'y'), "tail"};
  std::string bytes;
  std::string expected;
  for (const std::string& text : lines) {
    bytes += line(text);
    expected += text + "|";
  }
  ASSERT_EQ(static_cast<unsigned char>(bytes[kWindow - 1]), 0xFF);
  ASSERT_EQ(static_cast<unsigned char>(bytes[2 * kWindow + 1]), 0xFF);
  std::string got = readAll(bytes);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(SheetReaderTest, StepBackAcrossAWindowEdge) {
  // Every line is 100 bytes; `back` is a line's follow byte a little before
  // the first window's edge, the step back starts 2,000 bytes on.
  const int backLine = static_cast<int>((kWindow - 1472) / 100);
  const std::uint64_t back = 100u * backLine;
  ReadingState state = open(numberedLines(static_cast<int>(2 * kWindow / 100)));
  while (state.position < back + 2000) nextSheetItem(state);
  ASSERT_EQ(state.windowStart, kWindow + 1);
  // The next marker after the follow byte ends the line after it.
  ASSERT_TRUE(seekLineStart(state, back));
  EXPECT_EQ(state.position, back + 100);
  EXPECT_LT(state.windowStart, kWindow + 1);
  for (int n = backLine + 1; n < backLine + 60; ++n) ASSERT_EQ(readLine(state), numberedLine(n));
}

TEST_F(SheetReaderTest, SeekPassesLongStretchesWithoutMarkers) {
  std::string bytes = body(std::string(3 * kWindow + 17, 'q')) + kMarker + kFollow + body("ok");
  ReadingState state = open(bytes);
  EXPECT_TRUE(seekLineStart(state, 0));
  EXPECT_EQ(readRest(state), "ok");

  ReadingState none = open(body(std::string(2 * kWindow + 5, 'q')));
  EXPECT_FALSE(seekLineStart(none, 10));
  EXPECT_EQ(none.position, none.length + 1);
  EXPECT_EQ(readRest(none), "");
}

TEST_F(SheetReaderTest, WidestLine) {
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t enough;
    std::uint64_t widest;
  } cases[] = {
      {"empty", "", 132, 0},
      {"lines", line("abc") + line("abcdef") + line(""), 132, 6},
      {"page breaks are no characters", line("ab^cd") + line("abc"), 132, 4},
      {"last line without a line end", line("ab") + body("abcdefg"), 132, 7},
      {"follow byte not read", body("ab") + kMarker + kMarker + body("abcd"), 132, 4},
      {"enough", line(std::string(500, 'x')) + line(std::string(900, 'x')), 129, 129},
      {"across windows", line("a") + line(std::string(kWindow + 10, 'y')) + line("z"), kWindow * 2,
       kWindow + 10},
  };
  for (const auto& c : cases) {
    ReadingState state = open(c.bytes);
    EXPECT_EQ(widestSheetLine(state, c.enough), c.widest) << c.name;
  }
}

TEST_F(SheetReaderTest, WidestLineAgreesWithReadingAndLeavesTheReadingAsItWas) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    std::string bytes = mixedSheet(3 * kWindow, seed);
    ReadingState reference = open(bytes);
    std::uint64_t widest = 0;
    std::uint64_t characters = 0;
    for (SheetItem item; (item = nextSheetItem(reference)).kind != SheetItemKind::kEndOfSheet;) {
      if (item.kind == SheetItemKind::kLineEnd) characters = 0;
      characters += item.kind == SheetItemKind::kCharacter;
      widest = std::max(widest, characters);
    }
    ReadingState state = open(bytes);
    std::string start = readLine(state) + "|" + readLine(state);
    EXPECT_EQ(widestSheetLine(state, 1u << 30), widest) << seed;
    std::string rest = readRest(state);
    ReadingState again = open(bytes);
    EXPECT_EQ(readLine(again) + "|" + readLine(again), start);
    EXPECT_TRUE(readRest(again) == rest) << seed;
  }
}

// The pages as the printout counts them, item by item.
std::uint64_t pagesByItems(ReadingState& state, int linesPerPage) {
  std::uint64_t pages = 1;
  int lines = 0;
  for (SheetItem item; (item = nextSheetItem(state)).kind != SheetItemKind::kEndOfSheet;) {
    if (item.kind == SheetItemKind::kPageBreak ||
        (item.kind == SheetItemKind::kLineEnd && ++lines == linesPerPage)) {
      ++pages;
      lines = 0;
    }
  }
  return pages;
}

TEST_F(SheetReaderTest, PrintedPagesAgreeWithReadingAndLeaveTheReadingAsItWas) {
  std::string lines55;
  for (int i = 0; i < 55; ++i) lines55 += "x\n";
  const std::pair<std::string, std::uint64_t> known[] = {
      {"", 1},
      {"a\n", 1},
      {lines55, 2},
      {lines55.substr(2), 1},
      // A page break in each of the three phases, and after the 55th line.
      {"\f\n", 2},
      {"a\fb\n", 2},
      {"ab\f\n", 2},
      {"\f\f\f", 4},
      {lines55 + "\f", 3},
      // Bytes that are small but no page break: control codes of the sheet.
      {"\x01\x02\x03\x04\n", 1},
  };
  for (const auto& [text, pages] : known) {
    ReadingState state = open(encodeSheet(text).bytes);
    EXPECT_EQ(printedSheetPages(state, 55), pages) << text;
  }
  // Lines of plain text, long and short, which the wide search passes
  // whole, now and then a page break or a follow byte that is 255.
  std::string plain;
  for (int n = 0; plain.size() < 3 * kWindow; ++n) {
    if (n % 23 == 22) plain.back() = kMarker;
    plain +=
        line(std::string(static_cast<std::size_t>(n * 29 % 97), 'p') + (n % 41 == 0 ? "^" : ""));
  }
  std::vector<std::string> sheets{textLikeSheet(3 * kWindow, 1), plain};
  for (std::uint32_t seed = 1; seed <= 5; ++seed) sheets.push_back(mixedSheet(3 * kWindow, seed));
  for (const std::string& bytes : sheets) {
    for (int linesPerPage : {55, 57, 3}) {
      ReadingState reference = open(bytes);
      std::uint64_t pages = pagesByItems(reference, linesPerPage);
      for (bool wide : {false, wideSearchRuns()}) {
        ReadingState state = open(bytes);
        std::string start = readLine(state);
        EXPECT_EQ(printedSheetPages(state, linesPerPage, wide), pages)
            << bytes.size() << " " << linesPerPage << " " << wide;
        ReadingState again = open(bytes);
        EXPECT_EQ(readLine(again), start);
        EXPECT_TRUE(readRest(state) == readRest(again));
      }
    }
  }
}

TEST_F(SheetReaderTest, FileThatShrinksWhileReadFails) {
  ReadingState state = open(numberedLines(static_cast<int>(2 * kWindow / 100)));
  for (int i = 0; i < 10; ++i) nextSheetItem(state);
  files.contents()["TKSUPT1"].resize(kWindow + 4464);
  // What the window holds still reads; the next window is short.
  EXPECT_TRUE(failsWith([&] { readRest(state); }, ErrorCode::kPastEnd, Location::kSheetRead));

  ReadingState seeking = open(numberedLines(static_cast<int>(2 * kWindow / 100)));
  files.contents()["TKSUPT1"].resize(50);
  EXPECT_TRUE(
      failsWith([&] { seekLineStart(seeking, 0); }, ErrorCode::kPastEnd, Location::kSheetRead));
}

TEST_F(SheetReaderTest, ReadFaultAndMissingFile) {
  files.failReads("TKSUPT1");
  ReadingState state = open(line("AB"));
  EXPECT_TRUE(failsWith([&] { nextSheetItem(state); }, ErrorCode::kDeviceIo, Location::kSheetRead));
  EXPECT_TRUE(failsWith([&] { openSheet(files, "TKSUPT2"); }, ErrorCode::kFileNotFound,
                        Location::kSheetOpen));
}

// A sheet of more than 4 GiB made up by position: lines "abcdefgh", 10
// bytes each with marker and follow byte, the last cut to "abcd".
class HugeSheet : public DataFile {
 public:
  static constexpr std::uint64_t kSize = 5ull * 1024 * 1024 * 1024 + 4;
  std::uint64_t size() const override { return kSize; }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count, Location) override {
    highestOffset = std::max(highestOffset, offset);
    std::size_t n = 0;
    for (; n < count && offset + n < kSize; ++n) buffer[n] = byteAt(offset + n);
    return n;
  }
  std::uint64_t highestOffset = 0;

 private:
  static char byteAt(std::uint64_t offset) {
    int i = static_cast<int>(offset % 10);
    if (i == 8) return kMarker;
    if (i == 9) return kFollow;
    return static_cast<char>('a' + i + scrambleOffset(i % 3 + 1));
  }
};

class HugeFileSystem : public FileSystem {
 public:
  std::unique_ptr<DataFile> open(const std::string&, Location) override {
    return std::make_unique<HugeSheet>();
  }
};

TEST(SheetReaderHuge, PositionsPast4GiB) {
  HugeFileSystem files;
  ReadingState state = openSheet(files, "TKSUPT1");
  EXPECT_EQ(state.length, HugeSheet::kSize);
  EXPECT_EQ(readLine(state), "abcdefgh");

  const std::uint64_t start = (std::uint64_t{1} << 32) + 12345;  // mid-line
  ASSERT_TRUE(seekLineStart(state, start));
  EXPECT_EQ(state.position, (std::uint64_t{1} << 32) + 12354);
  EXPECT_EQ(readLine(state), "abcdefgh");
  EXPECT_GT(static_cast<HugeSheet&>(*state.file).highestOffset, std::uint64_t{1} << 32);

  ASSERT_TRUE(seekLineStart(state, HugeSheet::kSize - 30));
  EXPECT_EQ(readLine(state), "abcdefgh");
  EXPECT_EQ(readLine(state), "abcdefgh");
  EXPECT_EQ(readLine(state), "abcd$");
  EXPECT_EQ(state.position, HugeSheet::kSize + 1);
  EXPECT_FALSE(seekLineStart(state, HugeSheet::kSize - 3));
  EXPECT_EQ(nextSheetItem(state).kind, SheetItemKind::kEndOfSheet);
}

// The worked example of the sheet format page, its bytes written out here so
// that a change to the offsets or the markers fails even where fixtures are
// made by the same code: "Hi!" is 72+3, 105+1, 33+4; a page break in phase 1
// is 12+3; "A" in phase 2 is 65+1; the last line has no marker.
TEST_F(SheetReaderTest, KnownAnswerFromTheFormatPage) {
  const std::string bytes = {75, 106, 37, kMarker, kFollow, 15, 66, kMarker, kFollow, 'E' + 3};
  ReadingState state = open(bytes);
  EXPECT_EQ(readRest(state), "Hi!|^A|E");
  EXPECT_EQ(encodeSheet("Hi!\n\fA\nE").bytes, bytes);
}

// Text runs give what item-by-item reading gives, whatever their limits,
// across window ends, damaged and high bytes, page breaks and markers; the
// items after a run that stopped take over where it left off.
TEST_F(SheetReaderTest, TextRunsReadAsItemsDo) {
  const Utf8RunTable codes = Utf8RunTable::singleBytes();
  const SheetTextStyle style(codes, "|>>", 2, true);
  const TextLimits limitsCases[] = {{0, 0}, {132, 55}, {20, 3}, {18, 1}};
  for (const std::string& bytes :
       {mixedSheet(3 * kWindow + 777, 11), textLikeSheet(3 * kWindow + 777, 11)}) {
    for (TextLimits limits : limitsCases) {
      ReadingState one = open(bytes);
      ItemText expected = itemsOf(one, limits);
      for (std::size_t limit : {1u, 2u, 15u, 16u, 17u, 33u, 256u, 100000u}) {
        ReadingState state = open(bytes);
        ItemText got;
        std::string room(SheetTextStyle::maxText(limit), '\0');
        ASSERT_TRUE(runsOf(state, style, limits, limit, room.data(), got)) << limit;
        ASSERT_EQ(got.text, expected.text)
            << "limit " << limit << ", columns " << limits.columns << ", lines " << limits.lines;
      }
    }
  }
}

// The decoder's kind of text (a line end of one byte, page breaks as code
// 12's text, characters from 128 on as two or three bytes), which the wide
// block loop takes where the processor runs it: each loop's text runs give
// what item-by-item reading gives, in runs of every size about a chunk.
class TextRunLoop : public SheetReaderTest, public ::testing::WithParamInterface<BlockLoop> {};

INSTANTIATE_TEST_SUITE_P(Loops, TextRunLoop, ::testing::ValuesIn(runnableBlockLoops()),
                         [](const ::testing::TestParamInfo<BlockLoop>& loop) {
                           return blockLoopName(loop.param);
                         });

char32_t decodedLike(std::uint8_t code) {
  return code == kPageBreakCode ? U'\f' : cp437Unicode(code);
}

TEST_P(TextRunLoop, DecodedTextRunsReadAsItemsDo) {
  static const Utf8RunTable glyphs(decodedLike);
  const SheetTextStyle style(glyphs, "\n", 0, false, GetParam());
  ASSERT_EQ(style.loop(), GetParam());
  // Plain text with accented letters only, which the wide loop takes whole,
  // and now and then a follow byte that is 255.
  std::string accented;
  for (int n = 0; accented.size() < 3 * kWindow; ++n) {
    if (n % 7 == 6) accented.back() = kMarker;
    accented +=
        line(std::string(static_cast<std::size_t>(n % 97), static_cast<char>('a' + n % 26)) +
             (n % 3 == 0 ? "\x82" : "") + std::string(static_cast<std::size_t>(n % 5), ' '));
  }
  for (const std::string& bytes :
       {accented, mixedSheet(3 * kWindow + 777, 11), textLikeSheet(3 * kWindow + 777, 11)}) {
    std::string expected;
    ReadingState one = open(bytes);
    for (SheetItem item; (item = nextSheetItem(one)).kind != SheetItemKind::kEndOfSheet;) {
      if (item.kind == SheetItemKind::kLineEnd) {
        expected += '\n';
      } else {
        expected += glyphs.of(item.kind == SheetItemKind::kPageBreak ? kPageBreakCode : item.code);
      }
    }
    for (std::size_t limit : {1u, 63u, 64u, 65u, 96u, 127u, 128u, 129u, 1000u, 100000u}) {
      ReadingState state = open(bytes);
      std::string got;
      std::string room(SheetTextStyle::maxText(limit), '\0');
      TextCursor cursor;
      while (true) {
        TextRun run = nextTextRun(state, style, cursor, {}, limit, room.data());
        ASSERT_LE(run.taken, limit);
        got.append(room.data(), run.end);
        if (run.taken > 0) continue;
        SheetItem item = nextSheetItem(state);
        if (item.kind == SheetItemKind::kEndOfSheet) break;
        got += item.kind == SheetItemKind::kLineEnd ? std::string("\n")
                                                    : std::string(glyphs.of(item.code));
      }
      ASSERT_TRUE(got == expected) << "limit " << limit;
    }
  }
}

char32_t printedLike(std::uint8_t code) {
  return (code >= 1 && code < 32) || code >= 128 ? cp437Glyph(code) : code;
}

// A printout's kind of text (a line end of several bytes with a margin,
// page breaks that stop, folds, full pages), which the hand-written wide
// loop takes where the processor runs it and every other loop leaves to the
// baseline one: each gives what item-by-item printing gives, in single
// bytes and in UTF-8, whatever the limits, in runs of every size about a
// chunk.
TEST_P(TextRunLoop, PrintedTextRunsReadAsItemsDo) {
  static const Utf8RunTable utf8(printedLike);
  static const Utf8RunTable single = Utf8RunTable::singleBytes();
  // Lines of every length up to 200 (folded at the limits), empty ones,
  // box lines, an accented letter now and then, and now and then a page
  // break or a follow byte that is 255.
  std::string printed;
  for (int n = 0; printed.size() < 3 * kWindow; ++n) {
    if (n % 11 == 10) printed.back() = kMarker;
    std::string text(static_cast<std::size_t>(n * 37 % 201 % (n % 4 == 0 ? 30 : 201)),
                     static_cast<char>('a' + n % 26));
    if (n % 9 == 0) text = std::string(static_cast<std::size_t>(n % 70), '\xC4');
    if (n % 13 == 0 && !text.empty()) text[text.size() / 2] = '\x82';
    if (n % 17 == 0) text += "^";
    printed += line(n % 10 == 0 ? std::string() : text);
  }
  const TextLimits limitsCases[] = {{132, 55}, {70, 7}, {0, 0}, {20, 3}};
  struct Printout {
    const Utf8RunTable* glyphs;
    std::string lineEnd;
    int margin;
  };
  for (const auto& [glyphs, lineEnd, margin] :
       {Printout{&utf8, "\r\n   ", 3}, Printout{&single, "|>>", 2}}) {
    const SheetTextStyle style(*glyphs, lineEnd, margin, true, GetParam());
    // Highway's loops are the decoder's only: the printout runs the
    // baseline loop, which its own test takes.
    if (GetParam() != kHandWrittenLoop) {
      ASSERT_EQ(style.loop(), kBaselineLoop);
      if (GetParam() != kBaselineLoop) continue;
    } else {
      ASSERT_EQ(style.loop(), kHandWrittenLoop);
    }
    for (const std::string& bytes :
         {printed, mixedSheet(3 * kWindow + 777, 11), textLikeSheet(3 * kWindow + 777, 11)}) {
      for (TextLimits limits : limitsCases) {
        ItemText like;
        like.lineEnd = lineEnd;
        like.margin = margin;
        like.glyphs = glyphs;
        ReadingState one = open(bytes);
        const ItemText expected = itemsOf(one, limits, like);
        for (std::size_t limit : {63u, 65u, 129u, 100000u}) {
          ReadingState state = open(bytes);
          ItemText got = like;
          std::string room(SheetTextStyle::maxText(limit), '\0');
          ASSERT_TRUE(runsOf(state, style, limits, limit, room.data(), got)) << limit;
          ASSERT_TRUE(got.text == expected.text)
              << "limit " << limit << ", columns " << limits.columns << ", lines " << limits.lines
              << ", line end " << lineEnd.size() << ", UTF-8 " << (glyphs == &utf8);
        }
      }
    }
  }
}

// A sheet in a real file, read through the real file system.
class SheetOnDiskTest : public TempFolderTest {};

TEST_F(SheetOnDiskTest, GibibyteWithoutALineEndIsSearchedToItsEnd) {
  // A sparse file: a gibibyte of zero bytes, not one of them a marker.
  constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
  { std::ofstream(path("TKSUPT1")); }
  ASSERT_EQ(::truncate(path("TKSUPT1").c_str(), static_cast<off_t>(kSize)), 0);
  PosixFileSystem files(dir);
  ReadingState state = openSheet(files, "TKSUPT1");
  EXPECT_EQ(state.length, kSize);
  EXPECT_FALSE(seekLineStart(state, 0));
  EXPECT_EQ(state.position, kSize + 1);
  EXPECT_EQ(nextSheetItem(state).kind, SheetItemKind::kEndOfSheet);
  // The window and the one page past it that text runs may read.
  EXPECT_LE(state.window.capacity(), ReadingState::kWindowSize + PageBuffer::kPageSize);
}

}  // namespace
}  // namespace tk
