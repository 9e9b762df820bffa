// Reading a sheet file one sheet item at a time.
#ifndef THORNKEEPER_SHEET_SHEET_READER_H_
#define THORNKEEPER_SHEET_SHEET_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "sheet/data_file.h"

namespace tk {

enum class SheetItemKind { kEndOfSheet, kLineEnd, kPageBreak, kCharacter };

struct SheetItem {
  SheetItemKind kind;
  std::uint8_t code = 0;  // for kCharacter
};

// One reading of one sheet file. Bytes are fetched by position through a
// window of the file, so memory stays the same whatever the sheet's size.
struct ReadingState {
  static constexpr std::size_t kWindowSize = 64 * 1024;

  std::unique_ptr<DataFile> file;
  std::uint64_t length = 0;    // taken once, at opening
  std::uint64_t position = 0;  // the last position consumed, from 1
  int phase = 0;               // 0 at a line start, else the last phase decoded

  std::string window;             // bytes from windowStart on
  std::uint64_t windowStart = 1;  // position of window[0]
};

// Opens the named sheet file; throws Failure at kSheetOpen.
ReadingState openSheet(FileSystem& files, const std::string& name);
// Consumes and gives the next item; throws Failure at kSheetRead when the
// file cannot be read or has become shorter.
SheetItem nextSheetItem(ReadingState& state);
// Moves to the start of the line after the first line-end marker past
// `start`; false when there is none, leaving the reading at its end.
bool seekLineStart(ReadingState& state, std::uint64_t start);

// The byte at `position` (1 to length).
std::uint8_t sheetByteAt(ReadingState& state, std::uint64_t position);

}  // namespace tk

#endif  // THORNKEEPER_SHEET_SHEET_READER_H_
