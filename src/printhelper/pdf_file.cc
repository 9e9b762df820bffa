#include "printhelper/pdf_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace tk {
namespace {

[[noreturn]] void failWith(int err, Location location, const std::string& path) {
  fail(errorCodeFromErrno(err), location, path + ": " + std::strerror(err));
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside `path` for the file while it is written or linked in, that
// shows where it came from and fits any folder the final name fits.
std::string besideName(const std::string& path, const std::string& tail) {
  return folderOf(path) + "/." + nameOf(path).substr(0, 200) + tail;
}

// `path` with the symbolic links of its last part followed, so that the file
// a link names is the one replaced; a link to nothing gives the name it
// points at, which is then created, as a shell's redirection would.
std::string followLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    char to[PATH_MAX];
    ssize_t size = ::readlink(path.c_str(), to, sizeof to - 1);
    if (size <= 0) return path;
    std::string next(to, static_cast<std::size_t>(size));
    path = next.front() == '/' ? next : folderOf(path) + "/" + next;
  }
  return path;  // a loop: the stat that follows reports it
}

}  // namespace

void PdfFile::create() {
  discard();
  target_ = followLinks(path_);
  struct stat file {};
  const bool exists = ::stat(target_.c_str(), &file) == 0;
  // A name too long, or a loop of links, is refused here, before any page.
  if (!exists && errno != ENOENT && errno != ENOTDIR) {
    failWith(errno, Location::kPrinterOpen, path_);
  }
  if (exists && S_ISDIR(file.st_mode)) failWith(EISDIR, Location::kPrinterOpen, path_);
  if (exists && !S_ISREG(file.st_mode)) return openInPlace();
  std::string folder = folderOf(target_);
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      fail(ErrorCode::kPathNotFound, Location::kPrinterOpen, path_ + ": no such folder");
    }
    failWith(errno, Location::kPrinterOpen, path_);
  }
  if (!S_ISDIR(dir.st_mode)) {
    fail(ErrorCode::kPathNotFound, Location::kPrinterOpen, path_ + ": no such folder");
  }
  checkReplaceable(folder, dir, exists, file);
  replaces_ = exists;
  mode_ = file.st_mode & 0777;
  owner_ = file.st_uid;
  group_ = file.st_gid;
  if (unnamed_) fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (!unnamed_ || (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))) {
    createNamed();
  }
  if (fd_ < 0) failWith(errno, Location::kPrinterOpen, path_);
  buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
  used_ = 0;
  error_ = 0;
}

// Refuses what the commit could not do, so that no page is made for
// nothing.
void PdfFile::checkReplaceable(const std::string& folder, const struct stat& dir, bool exists,
                               const struct stat& file) {
  // Taking the name of a file one may not write would be a way round its
  // protection.
  if (exists && ::access(target_.c_str(), W_OK) != 0) {
    failWith(errno, Location::kPrinterOpen, path_);
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) failWith(errno, Location::kPrinterOpen, path_);
  // In a sticky folder (/tmp) only the file's owner, or the folder's, may
  // replace a file.
  const uid_t self = ::geteuid();
  if (exists && (dir.st_mode & S_ISVTX) != 0 && self != 0 && file.st_uid != self &&
      dir.st_uid != self) {
    failWith(EPERM, Location::kPrinterOpen, path_);
  }
}

// A FIFO or a device takes the document as it is made, as a shell's
// redirection would send it; a FIFO waits here for its reader.
void PdfFile::openInPlace() {
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) failWith(errno, Location::kPrinterOpen, path_);
  inPlace_ = true;
  buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
  used_ = 0;
  error_ = 0;
}

// For file systems without unnamed files: a name beside the final one,
// made private by mkostemp and then given the mode a new file gets.
void PdfFile::createNamed() {
  std::string name = besideName(target_, ".XXXXXX");
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  tempPath_ = name;
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

bool PdfFile::append(const unsigned char* data, std::size_t size) noexcept {
  if (fd_ < 0 || error_ != 0) return false;
  while (size > 0) {
    if (used_ == kBufferSize && !flush()) return false;
    std::size_t take = std::min(size, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
  }
  return true;
}

bool PdfFile::flush() noexcept {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t wrote = ::write(fd_, buffer_.get() + done, used_ - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      error_ = errno;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  used_ = 0;
  return true;
}

void PdfFile::commit() {
  if (fd_ < 0) fail(ErrorCode::kInternal, Location::kPrinterClose, path_ + ": no file begun");
  if (error_ != 0 || !flush()) failCommit(error_);
  if (inPlace_) return closeInPlace();
  if (::fsync(fd_) != 0 && errno != EINVAL) failCommit(errno);
  if (replaces_) keepAttributes();
  if (tempPath_.empty()) {
    linkInPlace();
  } else if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    failCommit(errno);
  }
  tempPath_.clear();
  int fd = fd_;
  fd_ = -1;
  buffer_.reset();
  ::close(fd);
}

void PdfFile::closeInPlace() {
  int fd = fd_;
  fd_ = -1;
  inPlace_ = false;
  buffer_.reset();
  if (::close(fd) != 0 && errno != EINTR) failWith(errno, Location::kPrinterClose, path_);
}

// The replaced file's permission bits, and its owner and group where the
// user may give them (a user may give a file only a group of their own).
void PdfFile::keepAttributes() {
  if (::fchown(fd_, owner_, group_) != 0) (void)!::fchown(fd_, static_cast<uid_t>(-1), group_);
  ::fchmod(fd_, mode_);
}

// Gives the unnamed file its final name: straight under it when the name is
// free, else under a name beside it and then renamed over the old file.
void PdfFile::linkInPlace() {
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  auto link = [&](const std::string& name) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    // Without /proc, the file's own descriptor serves where privileges allow.
    return errno == ENOENT && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
  };
  if (link(target_)) return;
  if (errno != EEXIST) failCommit(errno);
  // Built up piece by piece: g++ 12 warns wrongly about "." + string.
  std::string tail = ".";
  tail += std::to_string(::getpid());
  tail += '.';
  std::string base = besideName(target_, tail);
  for (int attempt = 0;; ++attempt) {
    std::string name = base + std::to_string(attempt);
    if (link(name)) {
      if (::rename(name.c_str(), target_.c_str()) == 0) return;
      int err = errno;
      ::unlink(name.c_str());
      failCommit(err);
    }
    if (errno != EEXIST || attempt == 100) failCommit(errno);
  }
}

void PdfFile::failCommit(int err) {
  discard();
  failWith(err == 0 ? EIO : err, Location::kPrinterClose, path_);
}

void PdfFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  inPlace_ = false;
  replaces_ = false;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  buffer_.reset();
  used_ = 0;
}

}  // namespace tk
