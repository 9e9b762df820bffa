// Arbitrary bytes as a sheet, read item by item and in text runs with steps
// back mixed in: no read outside the file or write outside the run's room,
// the position never more than 2 past its end. Then read once item by item
// and once in text runs: both give the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/utf8_run.h"
#include "fuzz_support.h"
#include "reading/sheet_reader.h"
#include "reading/sheet_text.h"
#include "testing/item_text.h"

namespace {

char32_t printedUnicode(std::uint8_t code) {
  return (code >= 1 && code < 32) || code >= 128 ? tk::cp437Glyph(code) : code;
}

// Text runs and items agree, with the limits, run length, line end and
// codes' texts of `mode`: single bytes and "|>>", or a printout's UTF-8 and
// its carriage return, line feed and margin.
void compareRunsWithItems(const std::string& bytes, std::uint8_t mode) {
  using namespace tk;
  static const Utf8RunTable codes = Utf8RunTable::singleBytes();
  static const Utf8RunTable utf8(printedUnicode);
  static const SheetTextStyle style(codes, "|>>", 2, true);
  static const SheetTextStyle printed(utf8, "\r\n   ", 3, true);
  static const TextLimits kLimits[] = {{0, 0}, {132, 55}, {20, 3}, {18, 1}};
  const TextLimits limits = kLimits[mode & 3];
  const bool asPrinted = (mode & 4) != 0;
  const std::size_t runLimit = std::size_t{1} << (mode >> 5);
  ItemText like;
  if (asPrinted) {
    like.lineEnd = "\r\n   ";
    like.margin = 3;
    like.glyphs = &utf8;
  }
  OneFileSystem files(bytes);
  ReadingState items = openSheet(files, "TKSUPT1");
  ItemText expected = itemsOf(items, limits, like);
  ReadingState runs = openSheet(files, "TKSUPT1");
  std::vector<char> room(SheetTextStyle::maxText(runLimit));
  ItemText got = like;
  FUZZ_CHECK(runsOf(runs, asPrinted ? printed : style, limits, runLimit, room.data(), got));
  FUZZ_CHECK(got.text == expected.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tk;
  if (size < 1) return 0;
  compareRunsWithItems(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), data[0]);
  // The first byte says how often to step back: every (n % 16 + 1)th item.
  int stepEvery = data[0] % 16 + 1;
  // The high bits: how long the text runs are, and whether they fold and
  // end pages.
  std::size_t runLimit = std::size_t{1} << (data[0] >> 5);
  TextLimits limits{(data[0] & 16) ? 20 : 0, (data[0] & 16) ? 3 : 0};
  static const Utf8RunTable codes = Utf8RunTable::singleBytes();
  static const SheetTextStyle style(codes, "|>>", 2, true);
  TextCursor cursor;
  OneFileSystem files(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  ReadingState state = openSheet(files, "TKSUPT1");
  std::uint64_t steps = 0, backs = 0;
  while (steps < 4 * size + 16) {
    ++steps;
    if (steps % stepEvery == 0 && backs < 8) {
      ++backs;
      std::uint64_t start = state.position > 7 ? state.position - 7 : 0;
      seekLineStart(state, start);
      FUZZ_CHECK(state.position <= state.length + 2);
      continue;
    }
    if (steps % 3 == 0) {
      std::vector<char> room(SheetTextStyle::maxText(runLimit));
      std::uint64_t before = state.position;
      TextRun run = nextTextRun(state, style, cursor, limits, runLimit, room.data());
      FUZZ_CHECK(run.taken <= runLimit);
      FUZZ_CHECK(run.end >= room.data() && run.end <= room.data() + room.size());
      FUZZ_CHECK(state.position >= before + run.taken && state.position <= state.length + 2);
      FUZZ_CHECK(state.phase >= 0 && state.phase <= 3);
      if (run.taken > 0) continue;
    }
    SheetItem item = nextSheetItem(state);
    if (item.kind == SheetItemKind::kLineEnd) cursor.lines = (cursor.lines + 1) % 3;
    if (item.kind == SheetItemKind::kCharacter) cursor.column = cursor.column % 20 + 1;
    FUZZ_CHECK(state.position <= state.length + 2);
    FUZZ_CHECK(state.phase >= 0 && state.phase <= 3);
    if (item.kind == SheetItemKind::kEndOfSheet) break;
    if (item.kind == SheetItemKind::kCharacter) FUZZ_CHECK(item.code != 12);
  }
  return 0;
}
