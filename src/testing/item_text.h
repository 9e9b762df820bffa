// What a printer-like consumer makes of a sheet's items, to check text runs
// against: "|>>" for a line end, which leaves two columns of margin, "^" for
// a page break, "/" for a fold before a character at column `columns`, and
// "#" after the line end that fills a page of `lines`. Text runs stop before
// a fold and before that line end, so they never write "/" or "#" themselves.
// Used with a SheetTextStyle(codes, "|>>", 2, true) over single-byte codes,
// or with the line end, margin and codes' texts it is given.
#ifndef THORNKEEPER_TESTING_ITEM_TEXT_H_
#define THORNKEEPER_TESTING_ITEM_TEXT_H_

#include <string>

#include "base/utf8_run.h"
#include "reading/sheet_reader.h"

namespace tk {

struct ItemText {
  TextLimits limits;
  std::string text;
  int column = 0;
  int lines = 0;
  std::string lineEnd = "|>>";
  int margin = 2;
  const Utf8RunTable* glyphs = nullptr;  // single bytes where none

  void add(SheetItem item) {
    switch (item.kind) {
      case SheetItemKind::kEndOfSheet:
        break;
      case SheetItemKind::kLineEnd:
        text += lineEnd;
        column = margin;
        if (++lines == limits.lines) {
          text += '#';
          lines = 0;
        }
        break;
      case SheetItemKind::kPageBreak:
        text += '^';
        break;
      case SheetItemKind::kCharacter:
        if (limits.columns > 0 && column >= limits.columns) {
          text += '/';
          column = 0;
        }
        if (glyphs != nullptr) {
          text += glyphs->of(item.code);
        } else {
          text += static_cast<char>(item.code);
        }
        ++column;
        break;
    }
  }
};

// Reads the whole sheet item by item.
inline ItemText itemsOf(ReadingState& state, TextLimits limits, ItemText expected = {}) {
  expected.limits = limits;
  for (SheetItem item; (item = nextSheetItem(state)).kind != SheetItemKind::kEndOfSheet;) {
    expected.add(item);
  }
  return expected;
}

// Reads the whole sheet in text runs of at most `limit` bytes, an item
// wherever a run takes nothing, as the printout does. `room` must hold
// SheetTextStyle::maxText(limit) bytes. False when a run took more than
// `limit` bytes.
inline bool runsOf(ReadingState& state, const SheetTextStyle& style, TextLimits limits,
                   std::size_t limit, char* room, ItemText& got) {
  got.limits = limits;
  while (true) {
    TextCursor cursor{0, false, got.column, got.lines};
    TextRun run = nextTextRun(state, style, cursor, limits, limit, room);
    if (run.taken > limit) return false;
    got.text.append(room, run.end);
    got.column = cursor.column;
    got.lines = cursor.lines;
    if (run.taken > 0) continue;
    SheetItem item = nextSheetItem(state);
    if (item.kind == SheetItemKind::kEndOfSheet) return true;
    got.add(item);
  }
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_ITEM_TEXT_H_
