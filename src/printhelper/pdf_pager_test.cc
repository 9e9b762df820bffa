/*
 * Feeds byte streams to TextPager and compares the pages that reach a recording canvas. The canvas
 * stores glyphs as lines of text and checks the order of calls as it goes: a page is not begun
 * inside another, and glyphs and page ends come while one is open. Tables cover page breaks and
 * the decoding of bytes; the last two tests cover state that must survive between feed() calls and
 * state that finish() must reset.
 */
#include "printhelper/pdf_pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437.h"

namespace tk {
namespace {

using Pages = std::vector<std::vector<std::u32string>>;

// Keeps each page as its lines of text, blanks where no glyph fell.
class RecordingCanvas : public PageCanvas {
 public:
  void beginPage() override {
    EXPECT_FALSE(open_) << "a page begun inside another";
    open_ = true;
    pages.emplace_back();
  }
  void glyph(int row, int column, char32_t ch) override {
    EXPECT_TRUE(open_) << "a glyph outside a page";
    auto& lines = pages.back();
    // Lines grow only when a glyph lands, so skipped rows become empty strings, while blank rows
    // at the foot of a page leave no trace. A page of blanks alone is recorded as {}.
    if (static_cast<int>(lines.size()) <= row) lines.resize(row + 1);
    auto& line = lines[row];
    if (static_cast<int>(line.size()) <= column) line.resize(column + 1, U' ');
    // A second glyph in the same cell replaces the first, which is why "AB\rC" is recorded as
    // "CB".
    line[column] = ch;
  }
  void endPage() override {
    EXPECT_TRUE(open_) << "a page ended that was not begun";
    open_ = false;
  }

  Pages pages;

 private:
  bool open_ = false;
};

Pages laidOut(const std::string& stream, int linesPerPage = 55) {
  RecordingCanvas canvas;
  TextPager pager(canvas, linesPerPage);
  pager.feed(stream);
  pager.finish();
  EXPECT_EQ(pager.pages(), canvas.pages.size());
  return canvas.pages;
}

// Gives what the pager makes of the bytes on the first line of the first page, or an empty string
// if no glyph was drawn there.
std::u32string u32(const std::string& utf8) {
  std::u32string out;
  RecordingCanvas canvas;
  TextPager pager(canvas, 1);
  pager.feed(utf8);
  pager.finish();
  return canvas.pages.empty() || canvas.pages[0].empty() ? out : canvas.pages[0][0];
}

// A full page stays open until something more arrives. In "1\r\n2\r\n\r\n4" at two lines a page,
// the third line end closes page one and takes row 0 of the next, so "4" lands on row 1. A form
// feed at that point just closes the full page and adds no blank one.
TEST(TextPager, PagesEndAtFormFeedsAndFullPages) {
  const struct {
    const char* name;
    std::string stream;
    int linesPerPage;
    Pages pages;
  } cases[] = {
      {"lines", "   A\r\n   B\r\n   \f\r\n", 55, {{U"   A", U"   B"}}},
      // The line end sent with a form feed starts no line of its own.
      {"two pages", "A\r\n\f\r\nB\r\n\f\r\n", 55, {{U"A"}, {U"B"}}},
      {"form feed first", "\f\r\nA", 55, {{}, {U"A"}}},
      {"blank page between", "A\f\r\n\f\r\nB", 55, {{U"A"}, {}, {U"B"}}},
      {"blanks begin a page", "A\f\r\n   \f\r\n", 55, {{U"A"}, {}}},
      {"nothing after the last form feed", "A\f", 55, {{U"A"}}},
      {"full page, then a form feed",
       "1\r\n2\r\n3\r\n\f\r\n4\r\n",
       3,
       {{U"1", U"2", U"3"}, {U"4"}}},
      {"full page, no form feed", "1\r\n2\r\n3\r\n4\r\n", 3, {{U"1", U"2", U"3"}, {U"4"}}},
      {"empty line after a full page", "1\r\n2\r\n\r\n4", 2, {{U"1", U"2"}, {U"", U"4"}}},
      {"a line end not after a form feed", "A\f\r\n\r\nB", 55, {{U"A"}, {U"", U"B"}}},
      {"CR overprints", "AB\rC", 55, {{U"CB"}}},
      {"tabs", "A\tB\t\tC", 55, {{U"A       B               C"}}},
      {"only a line end", "\r\n", 55, {{}}},
      {"nothing at all", "", 55, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(laidOut(c.stream, c.linesPerPage), c.pages) << c.name;
  }
}

// A byte that cannot continue a sequence releases the bytes held so far. In "\xED\xA0\x80" the
// second byte is refused after 0xED, so 0xED shows alone, and the other two, unable to start a
// sequence, show one by one.
TEST(TextPager, GlyphsOfUtf8ControlCodesAndStrayBytes) {
  const std::pair<std::string, std::u32string> cases[] = {
      {"\u2554\u2550\u2557 caf\u00e9", U"\u2554\u2550\u2557 caf\u00e9"},
      {"\xF0\x9F\x99\x82", U"\U0001F642"},
      // Control codes a sheet may hold, as the screen shows them.
      {"\x01\x18\x1A\x7F", U"\u263A\u2191\u2192\u2302"},
      {std::string("a\0b", 3), U"a b"},
      // Bytes that are not UTF-8: each shows as its code page 437 glyph.
      {"\x82t\xE9", U"\u00e9t\u0398"},
      {"\xE2\x95", U"\u0393\u00f2"},  // cut short at the end
      {"\xE2\x95X", U"\u0393\u00f2X"},
      {"\xC0\xAF", U"\u2514\u00bb"},                      // overlong
      {"\xED\xA0\x80", U"\u03c6\u00e1\u00c7"},            // a surrogate
      {"\xF4\x90\x80\x80", U"\u2320\u00c9\u00c7\u00c7"},  // past U+10FFFF
  };
  for (const auto& [stream, line] : cases) {
    EXPECT_EQ(u32(stream), line) << stream;
  }
}

// The cuts run through every byte offset, ends included. They fall inside multi-byte characters
// and between the form feed, CR and LF, so both the pending bytes and the form feed's claim on the
// next line end must carry over.
TEST(TextPager, SequencesSplitAcrossWrites) {
  const std::string stream = "\u2551 \u2550\u00e9\U0001F642\r\n\f\r\nB";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    RecordingCanvas canvas;
    TextPager pager(canvas, 55);
    pager.feed(stream.substr(0, cut));
    pager.feed(stream.substr(cut));
    pager.finish();
    EXPECT_EQ(canvas.pages, (Pages{{U"\u2551 \u2550\u00e9\U0001F642"}, {U"B"}})) << cut;
  }
}

// finish() closes the page holding "B" and resets the column, so the second "A" starts at the left
// of a new page. The page count runs on across copies: two pages twice makes 4.
TEST(TextPager, FinishStartsTheNextCopyOnANewPage) {
  RecordingCanvas canvas;
  TextPager pager(canvas, 55);
  for (int copy = 0; copy < 2; ++copy) {
    pager.feed("A\r\n\f\r\nB");  // ends in the middle of a page, as a stop does
    pager.finish();
  }
  EXPECT_EQ(canvas.pages, (Pages{{U"A"}, {U"B"}, {U"A"}, {U"B"}}));
  EXPECT_EQ(pager.pages(), 4u);
}

}  // namespace
}  // namespace tk
