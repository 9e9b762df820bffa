// A file written beside its final name and put in place of what stood there
// only once it is complete, as editors save: a reader never sees half a
// file, and a failure leaves the old file as it was. While it is written it
// has no name (an unnamed file, O_TMPFILE) where the file system and /proc
// allow, so that even a process killed part way leaves nothing behind;
// elsewhere it has a hidden name beside the final one. Through symbolic
// links the file they lead to is replaced and the links stay; the new file
// keeps the old one's permission bits and, where the user may give them,
// its owner and group; a FIFO or a device is no file to replace, so the
// bytes are written into it as they come. Used by the PDF printouts and by
// the sheet tool's output.
#ifndef THORNKEEPER_BASE_REPLACED_FILE_H_
#define THORNKEEPER_BASE_REPLACED_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace tk {

class ReplacedFile {
 public:
  // Told each name the file has while it is written (nullptr once it has
  // none), so that a handler of ending signals can remove it: it must copy
  // the name, which lives no longer than the call.
  using NameWatch = void (*)(const char* name);

  // `unnamedWhileWritten` false gives the file a name from the start, as
  // where unnamed files are missing.
  explicit ReplacedFile(bool unnamedWhileWritten = true, NameWatch watch = nullptr)
      : unnamed_(unnamedWhileWritten), watch_(watch) {}
  ~ReplacedFile() { discard(); }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Starts the file that is to take `path`'s place, dropping one begun
  // before. Gives 0, or the errno of what stands in the way, before any
  // byte is written: ENOENT or ENOTDIR for a folder missing on the way
  // (missingFolder() then), EISDIR for a folder at the name, EACCES for a
  // file or folder that may not be written, EPERM for another user's file
  // in a sticky folder, ENAMETOOLONG, ELOOP.
  int begin(const std::string& path);
  bool missingFolder() const { return missingFolder_; }
  // The descriptor the bytes go to: the new file, or the FIFO or device.
  int fd() const { return fd_; }
  bool inPlace() const { return inPlace_; }
  // The file that stands at the name and is to be replaced; nullptr when
  // there is none (a new name, or a FIFO or device written in place).
  const struct stat* replaced() const { return replaces_ ? &old_ : nullptr; }
  // Where the file goes: the path with its links followed.
  const std::string& target() const { return target_; }
  // What stands at the name now, in the folder held since begin(); false
  // when nothing does.
  bool standing(struct stat& file) const;

  // Writes all of it; 0 or the errno of the failure.
  int write(const void* data, std::size_t size);
  // Makes the file durable and puts it in place; 0, or the errno of the
  // failure, and then nothing of it is left.
  int commit();
  // Drops the file being written. Never fails.
  void discard() noexcept;

 private:
  int checkReplaceable(const std::string& folder, const struct stat& dir) const;
  int openInPlace();
  int createUnnamed();
  int createNamed();
  void keepAttributes();
  int linkInPlace();
  int fail(int err);
  void named(const std::string& name);

  bool unnamed_;
  NameWatch watch_;
  std::string target_;
  // The folder of the target, held from begin() on, so that every later
  // step happens there even if a link on the way is changed meanwhile;
  // and the target's name in it.
  int folderFd_ = -1;
  std::string folder_;
  std::string leaf_;
  bool missingFolder_ = false;
  bool inPlace_ = false;
  bool replaces_ = false;
  struct stat old_ {};
  // Set only while the file has a name beside the final one, in the folder.
  std::string tempName_;
  int fd_ = -1;
};

}  // namespace tk

#endif  // THORNKEEPER_BASE_REPLACED_FILE_H_
