// The sheet tool's output: a replaced file (base/replaced_file.h), put in
// the place of its destination only when it is complete. A failure, or a
// signal that ends the tool, leaves the destination as it was and no
// temporary file behind. A destination that is not a file (a device such
// as /dev/null, a FIFO) is written into as it stands.
#ifndef THORNKEEPER_TOOLS_OUTPUT_FILE_H_
#define THORNKEEPER_TOOLS_OUTPUT_FILE_H_

#include <cstddef>
#include <string>

#include "base/replaced_file.h"

namespace tk {

class OutputFile {
 public:
  // `unnamedWhileWritten` false gives the file a name beside its
  // destination from the start, as where unnamed files are missing.
  explicit OutputFile(bool unnamedWhileWritten = true);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // Makes ready to write `path`; "-" is standard output, which receives the
  // bytes only once they are complete, too. On failure gives false and says
  // why in `error`.
  bool open(const std::string& path, std::string& error);
  bool write(const char* data, std::size_t size, std::string& error);
  // Puts the complete file in the place of its destination.
  bool commit(std::string& error);
  // Drops what was written. Safe to call at any time.
  void discard();

 private:
  bool openSpool(std::string& error);
  bool copyToStandardOutput(std::string& error);

  ReplacedFile file_;
  int spool_ = -1;  // what goes to standard output, held until complete
};

// Removes the temporary file, if any, when a signal ends the tool, and
// ignores SIGXFSZ, so that a file-size limit fails the write. Call once
// before the first OutputFile is opened.
void removeTemporaryFileOnSignals();

}  // namespace tk

#endif  // THORNKEEPER_TOOLS_OUTPUT_FILE_H_
