#include "destinations/file_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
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

// True when nobody reads the pipe `fd` any more.
bool readerGone(int fd) {
  struct pollfd out = {fd, POLLOUT, 0};
  return ::poll(&out, 1, 0) > 0 && (out.revents & POLLERR) != 0;
}

// /dev/null and /dev/full take or refuse every write at once, as a file
// does: they get a file's large buffer, not a printer's small one.
bool neverStalls(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
         (minor(st.st_rdev) == 3 || minor(st.st_rdev) == 7);
}

bool isFifo(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

std::unique_ptr<FileSink> FileSink::standardOutput(KeptFiles kept) {
  return std::unique_ptr<FileSink>(new FileSink(std::string(), std::move(kept)));
}

// Asked of what was opened, not of the name: a link swapped after a look
// at it cannot lead the printout into a data file.
void FileSink::refuseKept() {
  std::string why = kept_.refusal(fd_, !isStandardOutput());
  if (why.empty()) return;
  abandon();
  fail(ErrorCode::kBadFileMode, Location::kPrinterOpen, name() + " is " + why);
}

bool FileSink::tryOpen(const std::string&, int) {
  if (fd_ < 0 && !openPath()) return false;
  if (mayStall_ || locked_) return true;
  // One printout at a time in a file: another copy of the program that
  // prints into it holds the lock until its printout has ended. Where the
  // file system has no locks the printout goes ahead unlocked.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
    locked_ = true;
    // The printout goes on at the file's end, where no other printout
    // writes while it holds the lock.
    struct stat st {};
    offset_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    return true;
  }
  return false;
}

std::size_t FileSink::blockPart(std::size_t size) const {
  if (offset_ < 0) return size;
  const auto start = static_cast<std::uint64_t>(offset_);
  const std::uint64_t cut = (start + size) / kBlockAlignment * kBlockAlignment;
  return cut > start ? static_cast<std::size_t>(cut - start) : size;
}

bool FileSink::openPath() {
  waitingForOutput_ = false;
  if (isStandardOutput()) {
    // A copy of the descriptor, so that closing the printout leaves the
    // program's standard output as it was. It stays blocking: the file
    // description is shared with whoever started the program, a terminal
    // perhaps, and batch mode has no screen to keep live.
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) failErrno(Location::kPrinterOpen, name());
    refuseKept();
    mayStall_ = false;
    locked_ = true;  // nothing to lock
    pipe_.reset(-1);
    return true;
  }
  if (!path_.empty() && path_.back() == '/') {
    fail(ErrorCode::kBadFileMode, Location::kPrinterOpen,
         path_ + ": names a folder (it ends in /), not a file");
  }
  // O_APPEND and never O_TRUNC: earlier printouts in the file stay. Without
  // O_NONBLOCK a FIFO would hold the open until a reader comes, and a device
  // every write until it takes it.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
               0644);
  if (fd_ >= 0) {
    refuseKept();
    struct stat st {};
    mayStall_ = ::fstat(fd_, &st) != 0 || !(S_ISREG(st.st_mode) || neverStalls(st));
    bool fifo = S_ISFIFO(st.st_mode);
    if (fifo) ::fcntl(fd_, F_SETPIPE_SZ, kStallingPipeSize);
    pipe_.reset(fifo ? fd_ : -1);
    return true;
  }
  if (errno == ENXIO && isFifo(path_)) {
    mayStall_ = true;
    return false;
  }
  // The file itself is made when missing: what is missing is a folder on
  // the way, perhaps behind a symbolic link.
  if (errno == ENOENT) {
    fail(ErrorCode::kPathNotFound, Location::kPrinterOpen, path_ + ": no such folder");
  }
  failErrno(Location::kPrinterOpen, path_);
}

std::size_t FileSink::writeSome(const char* data, std::size_t size) {
  waitingForOutput_ = false;
  size = blockPart(size);
  std::size_t done = 0;
  while (done < size) {
    std::size_t room = pipe_.allow(size - done);
    if (room == 0 && !readerGone(fd_)) {
      waitingForOutput_ = true;
      break;
    }
    // A FIFO whose reader has gone is told by the write.
    room = std::max<std::size_t>(room, 1);
    ssize_t put = ::write(fd_, data + done, room);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      if (offset_ >= 0) offset_ += put;
      pipe_.wrote(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      // Only standard output blocks; a signal that ends the program ends it.
      if (endingSignal() != 0) {
        fail(ErrorCode::kEndedBySignal, Location::kPrinterWrite, name() + ": given up at the end");
      }
      continue;
    } else if (put < 0 && errno == EAGAIN && mayStall_) {
      waitingForOutput_ = true;
      break;
    } else if (put == 0) {
      fail(ErrorCode::kDeviceIo, Location::kPrinterWrite, name() + ": took nothing");
    } else {
      failErrno(Location::kPrinterWrite, name());
    }
  }
  return done;
}

bool FileSink::tryClose() {
  int fd = fd_;
  fd_ = -1;
  locked_ = false;
  offset_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) failErrno(Location::kPrinterClose, name());
  return true;
}

WaitSet FileSink::waitSet() const {
  if (fd_ >= 0 && waitingForOutput_) {
    waitText_ = name() + " to take the printout";
    return WaitSet().output(fd_).about(waitText_.c_str());
  }
  // Neither a FIFO's reader nor the end of another printout's lock has a
  // descriptor to announce it.
  waitText_ =
      fd_ < 0 ? "a reader of the FIFO " + name() : "another printout into " + name() + " to end";
  return WaitSet().retryAfter(kRetryMs).about(waitText_.c_str());
}

void FileSink::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  locked_ = false;
  offset_ = -1;
}

bool FileSink::wantsCp437() const {
  if (isStandardOutput()) return false;
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && path_ != "/dev/null" &&
         path_ != "/dev/full";
}

}  // namespace tk
