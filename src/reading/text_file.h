// Instruction files read as text, line by line, in pieces of bounded size so
// that a line of any length costs the same memory. Line ends are CR LF or a
// lone LF; a Ctrl-Z (character 26) ends the file; a last line without a
// line end is a line.
//
// A file may be written in UTF-8 or in code page 437, as files from PC-era
// disks are: a file that is valid UTF-8 up to its end is taken as UTF-8
// (a byte-order mark at its start skipped), any other as code page 437.
// Either way its lines come out as UTF-8, so that the printer can count
// characters and send each in the character set of its destination.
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
  // Appends the next piece of the current line to `out` as UTF-8: at most
  // kChunkSize bytes, whole characters only. Gives true when the piece ends
  // the line (its line end consumed).
  bool readLinePiece(std::string& out);
  // Whether the file is taken as UTF-8 rather than code page 437. The whole
  // file is read once to tell, before its first line.
  bool isUtf8();

 private:
  enum class Charset { kUndecided, kUtf8, kCp437 };
  // Reads the file up to its end or Ctrl-Z to tell its character set.
  Charset findCharset();
  // The byte at the reading position, filling the buffer; -1 at the end.
  int peek();

  std::unique_ptr<DataFile> file_;
  Location location_;
  Charset charset_ = Charset::kUndecided;
  std::uint64_t fileOffset_ = 0;  // of buffer_[0]
  std::string buffer_;
  std::size_t index_ = 0;
  bool ended_ = false;  // end of file or Ctrl-Z seen
};

}  // namespace tk

#endif  // THORNKEEPER_READING_TEXT_FILE_H_
