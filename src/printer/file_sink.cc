#include "printer/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "base/signals.h"

namespace tk {
namespace {

[[noreturn]] void failErrno(Location location, const std::string& what) {
  int err = errno;
  fail(errorCodeFromErrno(err), location, what + ": " + std::strerror(err));
}

}  // namespace

std::unique_ptr<FileSink> FileSink::standardOutput() {
  return std::unique_ptr<FileSink>(new FileSink(std::string()));
}

void FileSink::open(const std::string&) {
  abandon();
  if (isStandardOutput()) {
    // A copy of the descriptor, so that closing the printout leaves the
    // program's standard output as it was.
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) failErrno(Location::kPrinterOpen, name());
  } else {
    if (!path_.empty() && path_.back() == '/') {
      fail(ErrorCode::kBadFileMode, Location::kPrinterOpen,
           path_ + ": names a folder (it ends in /), not a file");
    }
    // O_APPEND and never O_TRUNC: earlier printouts in the file stay.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  }
  if (fd_ >= 0) {
    struct stat st {};
    mayStall_ = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
    return;
  }
  // The file itself is made when missing: what is missing is a folder on
  // the way, perhaps behind a symbolic link.
  if (errno == ENOENT) {
    fail(ErrorCode::kPathNotFound, Location::kPrinterOpen, path_ + ": no such folder");
  }
  failErrno(Location::kPrinterOpen, path_);
}

void FileSink::write(const char* data, std::size_t size) {
  while (size > 0) {
    if (mayStall_ && endingSignal() != 0) {
      fail(ErrorCode::kEndedBySignal, Location::kPrinterWrite, name() + ": given up at the end");
    }
    ssize_t done = ::write(fd_, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) failErrno(Location::kPrinterWrite, name());
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

void FileSink::close() {
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) failErrno(Location::kPrinterClose, name());
}

void FileSink::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileSink::wantsCp437() const {
  if (isStandardOutput()) return false;
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && path_ != "/dev/null" &&
         path_ != "/dev/full";
}

}  // namespace tk
