#include "printer/pdf_file.h"

#include <fcntl.h>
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

// A name beside `path` for the file while it is written or linked in.
std::string besideName(const std::string& path, const std::string& tail) {
  return folderOf(path) + "/." + nameOf(path) + tail;
}

}  // namespace

void PdfFile::create() {
  discard();
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) failWith(EISDIR, Location::kPrinterOpen, path_);
    // Taking the name of a file one may not write would be a way round its
    // protection.
    if (::access(path_.c_str(), W_OK) != 0) failWith(errno, Location::kPrinterOpen, path_);
  }
  std::string folder = folderOf(path_);
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      fail(ErrorCode::kPathNotFound, Location::kPrinterOpen, path_ + ": no such folder");
    }
    failWith(errno, Location::kPrinterOpen, path_);
  }
  if (!S_ISDIR(st.st_mode)) {
    fail(ErrorCode::kPathNotFound, Location::kPrinterOpen, path_ + ": no such folder");
  }
  if (unnamed_) fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (!unnamed_ || (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))) {
    createNamed();
  }
  if (fd_ < 0) failWith(errno, Location::kPrinterOpen, path_);
  buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
  used_ = 0;
  error_ = 0;
}

// For file systems without unnamed files: a name beside the final one,
// made private by mkostemp and then given the mode a new file gets.
void PdfFile::createNamed() {
  std::string name = besideName(path_, ".XXXXXX");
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
  if (::fsync(fd_) != 0 && errno != EINVAL) failCommit(errno);
  if (tempPath_.empty()) {
    linkInPlace();
  } else if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    failCommit(errno);
  }
  tempPath_.clear();
  int fd = fd_;
  fd_ = -1;
  buffer_.reset();
  ::close(fd);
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
  if (link(path_)) return;
  if (errno != EEXIST) failCommit(errno);
  // Built up piece by piece: g++ 12 warns wrongly about "." + string.
  std::string tail = ".";
  tail += std::to_string(::getpid());
  tail += '.';
  std::string base = besideName(path_, tail);
  for (int attempt = 0;; ++attempt) {
    std::string name = base + std::to_string(attempt);
    if (link(name)) {
      if (::rename(name.c_str(), path_.c_str()) == 0) return;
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
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  buffer_.reset();
  used_ = 0;
}

}  // namespace tk
