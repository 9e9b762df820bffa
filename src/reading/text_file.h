// Instruction files read as text, line by line, in pieces of bounded size so
// that a line of any length costs the same memory. Line ends are CR LF or a
// lone LF; a Ctrl-Z (character 26) ends the file; a last line without a
// line end is a line. Other bytes pass as they stand.
#ifndef THORNKEEPER_READING_TEXT_FILE_H_
#define THORNKEEPER_READING_TEXT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/data_file.h"

namespace tk {

class TextFileReader {
 public:
  static constexpr std::size_t kChunkSize = 64 * 1024;

  TextFileReader(std::unique_ptr<DataFile> file, Location readLocation);

  // True when no line is left.
  bool atEnd();
  // Appends the next piece of the current line to `out`, at most kChunkSize
  // bytes; gives true when the piece ends the line (its line end consumed).
  bool readLinePiece(std::string& out);

 private:
  // The byte at the reading position, filling the buffer; -1 at the end.
  int peek();

  std::unique_ptr<DataFile> file_;
  Location location_;
  std::uint64_t fileOffset_ = 0;  // of buffer_[0]
  std::string buffer_;
  std::size_t index_ = 0;
  bool ended_ = false;  // end of file or Ctrl-Z seen
};

}  // namespace tk

#endif  // THORNKEEPER_READING_TEXT_FILE_H_
