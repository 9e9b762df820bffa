// Reading a sheet file one sheet item at a time.
#ifndef THORNKEEPER_READING_SHEET_READER_H_
#define THORNKEEPER_READING_SHEET_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/data_file.h"
#include "base/page_buffer.h"
#include "reading/scramble.h"
#include "reading/sheet_text.h"

namespace tk {

enum class SheetItemKind { kEndOfSheet, kLineEnd, kPageBreak, kCharacter };

struct SheetItem {
  SheetItemKind kind;
  std::uint8_t code = 0;  // for kCharacter
};

// One reading of one sheet file. Bytes are fetched by position through a
// window of the file, so memory stays the same whatever the sheet's size.
struct ReadingState {
  static constexpr std::size_t kWindowSize = 128 * 1024;

  std::unique_ptr<DataFile> file;
  std::uint64_t length = 0;    // taken once, at opening
  std::uint64_t position = 0;  // the last position consumed, from 1
  int phase = 0;               // 0 at a line start, else the last phase decoded

  PageBuffer window;              // bytes from windowStart on, and room to read past them
  std::uint64_t windowStart = 1;  // position of window[0]
};

// Opens the named sheet file; throws Failure at kSheetOpen.
ReadingState openSheet(FileSystem& files, const std::string& name);
// Consumes and gives the next item; throws Failure at kSheetRead when the
// file cannot be read or has become shorter.
inline SheetItem nextSheetItem(ReadingState& state);
// Consumes what comes next, up to `limit` bytes of the sheet, and writes it
// to `out` as text in `style`, which has room for style.maxText(limit).
// Stops where the run says, and may stop earlier, at the end of the window.
// `cursor` carries the column and the count of line ends from the caller;
// its phase is the reading's. Throws as nextSheetItem does.
TextRun nextTextRun(ReadingState& state, const SheetTextStyle& style, TextCursor& cursor,
                    TextLimits limits, std::size_t limit, char* out);
// Moves to the start of the line after the first line-end marker past
// `start`; false when there is none, leaving the reading at its end.
bool seekLineStart(ReadingState& state, std::uint64_t start);

// The most characters any one line of the sheet holds, page breaks not
// counted; once a line reaches `enough` the search stops and gives that.
// Reads the whole sheet (a search for line ends, and a closer look only at
// lines longer than the longest so far) and leaves the reading where it was.
// Throws Failure at kSheetRead as nextSheetItem does.
std::uint64_t widestSheetLine(ReadingState& state, std::uint64_t enough);

// The pages a printout of the sheet has, as the printout pages it: one, and
// one more for every stored page break and every `linesPerPage` line ends
// since the page began. Reads the whole sheet, a search for the few bytes
// that can be a line end or a page break, and leaves the reading where it
// was. Throws Failure at kSheetRead as nextSheetItem does.
std::uint64_t printedSheetPages(ReadingState& state, int linesPerPage);
// The same with the search for plain lines 32 bytes at a time (AVX2) or
// not; where not told, it is, where the processor has AVX2, unless
// THORNKEEPER_VECTOR is "baseline".
std::uint64_t printedSheetPages(ReadingState& state, int linesPerPage, bool wideSearch);
// Whether the processor runs that search.
bool wideSearchRuns();

// The byte at `position` (1 to length).
inline std::uint8_t sheetByteAt(ReadingState& state, std::uint64_t position);

// Reads the window that holds `position` and gives the byte there.
std::uint8_t sheetByteAfterRefill(ReadingState& state, std::uint64_t position);

// Both run once per sheet item, so they stay inline: a sheet of gigabytes
// goes through them byte by byte.
inline std::uint8_t sheetByteAt(ReadingState& state, std::uint64_t position) {
  std::uint64_t index = position - state.windowStart;
  if (position >= state.windowStart && index < state.window.size()) {
    return static_cast<std::uint8_t>(state.window[index]);
  }
  return sheetByteAfterRefill(state, position);
}

inline SheetItem nextSheetItem(ReadingState& state) {
  // Once past the end the position stays put, at most 2 beyond the length.
  if (state.position > state.length) return {SheetItemKind::kEndOfSheet};
  ++state.position;
  if (state.position > state.length) return {SheetItemKind::kEndOfSheet};
  std::uint8_t byte = sheetByteAt(state, state.position);
  if (byte == kLineEndMarker) {
    ++state.position;  // the follow byte, never read
    state.phase = 0;
    return {SheetItemKind::kLineEnd};
  }
  state.phase = nextPhase(state.phase);
  int code = static_cast<int>(byte) - scrambleOffset(state.phase);
  if (code < 0) return {SheetItemKind::kCharacter, kDamagedByteCode};
  if (code == kPageBreakCode) return {SheetItemKind::kPageBreak};
  return {SheetItemKind::kCharacter, static_cast<std::uint8_t>(code)};
}

}  // namespace tk

#endif  // THORNKEEPER_READING_SHEET_READER_H_
