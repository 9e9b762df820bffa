// The file a PDF printout becomes: a replaced file (base/replaced_file.h),
// so that a viewer never sees half a file and a printout that fails leaves
// whatever stood under that name as it was, written through a buffer for
// the PDF library. It never takes the place of one of the program's data
// files, nor goes onto the user's terminal.
#ifndef THORNKEEPER_PRINTHELPER_PDF_FILE_H_
#define THORNKEEPER_PRINTHELPER_PDF_FILE_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/failure.h"
#include "base/kept_files.h"
#include "base/replaced_file.h"

namespace tk {

class PdfFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // `unnamedWhileWritten` false gives the file a name beside the final one
  // from the start, as on file systems that have no unnamed files; there a
  // program killed part way leaves that file behind. A name that leads to
  // one of `kept` is refused.
  explicit PdfFile(std::string path, bool unnamedWhileWritten = true, KeptFiles kept = {})
      : path_(std::move(path)), file_(unnamedWhileWritten), kept_(std::move(kept)) {}
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // Starts a new file, dropping one begun before. Throws Failure
  // (kPrinterOpen) when the folder is missing or may not be written, when
  // the file there may not be replaced (a file that may not be written, one
  // of another user in a sticky folder, a data file of the program), when
  // the name is a folder, the terminal or too long for its folder: all of
  // it before any page is made.
  void create();
  // Takes bytes into a buffer of kBufferSize. Never throws, since the PDF
  // library calls it: gives false at the first failure, whose errno error()
  // then keeps, and takes nothing more after it.
  bool append(const unsigned char* data, std::size_t size) noexcept;
  int error() const { return error_; }
  // Writes what is buffered, makes it durable and puts the file in place.
  // Throws Failure (kPrinterClose), and then leaves nothing behind.
  void commit();
  // Drops the file being written. Never throws.
  void discard() noexcept;

  // The name as given, for messages.
  const std::string& path() const { return path_; }

 private:
  void refuseKept(Location location);
  bool flush() noexcept;
  [[noreturn]] void failCommit(int err);

  std::string path_;
  ReplacedFile file_;
  KeptFiles kept_;
  bool begun_ = false;
  int error_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_PDF_FILE_H_
