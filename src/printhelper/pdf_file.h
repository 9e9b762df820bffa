// The file a PDF printout becomes. It is written beside its final name
// without a name of its own, so that a program killed part way leaves
// nothing behind, and it takes the final name only once it is complete, so
// that a viewer never sees half a file and a printout that fails leaves
// whatever stood under that name as it was. It replaces a file the way
// editors and the sheet tool do: through a symbolic link the file the link
// names is replaced and the link stays; a file it replaces keeps its
// permission bits and, where the user may set them, its owner and group; a
// FIFO or a device is no file to replace, so the document is written into
// it as it is made.
#ifndef THORNKEEPER_PRINTHELPER_PDF_FILE_H_
#define THORNKEEPER_PRINTHELPER_PDF_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tk {

class PdfFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // `unnamedWhileWritten` false gives the file a name beside the final one
  // from the start, as on file systems that have no unnamed files; there a
  // program killed part way leaves that file behind.
  explicit PdfFile(std::string path, bool unnamedWhileWritten = true)
      : path_(std::move(path)), unnamed_(unnamedWhileWritten) {}
  ~PdfFile() { discard(); }
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // Starts a new file, dropping one begun before. Throws Failure
  // (kPrinterOpen) when the folder is missing or may not be written, when
  // the file there may not be replaced (a file that may not be written, one
  // of another user in a sticky folder), or when the name is a folder or
  // too long for its folder: all of it before any page is made.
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
  void checkReplaceable(const std::string& folder, const struct stat& dir, bool exists,
                        const struct stat& file);
  void openInPlace();
  void closeInPlace();
  void keepAttributes();
  void createNamed();
  bool flush() noexcept;
  void linkInPlace();
  [[noreturn]] void failCommit(int err);

  std::string path_;
  // Where the document goes: `path_` with its symbolic links followed.
  std::string target_;
  bool unnamed_;
  // Written straight into the target (a FIFO, a device).
  bool inPlace_ = false;
  // What the file it replaces had, to be given to the new one.
  bool replaces_ = false;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  // Set only where the folder cannot hold a file without a name: the name
  // it is written under, beside the final one.
  std::string tempPath_;
  int fd_ = -1;
  int error_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_PDF_FILE_H_
