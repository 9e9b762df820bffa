#include "base/replaced_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace tk {
namespace {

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

// A hidden name beside `name` that shows where it came from and fits any
// folder that the final name fits.
std::string besideName(const std::string& name, const std::string& tail) {
  // Appended piece by piece: g++ 12 warns wrongly of the one-expression form.
  std::string beside(1, '.');
  beside.append(name, 0, 200);
  beside.append(tail);
  return beside;
}

// The start of this process's names beside `name`, a number to follow:
// ".NAME.PID.". Built up piece by piece: g++ 12 warns wrongly about
// "." + string.
std::string besideBase(const std::string& name) {
  std::string tail = ".";
  tail += std::to_string(::getpid());
  tail += '.';
  return besideName(name, tail);
}

// `path` with the symbolic links of its last part followed, however many,
// so that the file the last link names is the one replaced; a link to
// nothing gives the name it points at, which is then created, as a shell's
// redirection would.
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

mode_t creationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int ReplacedFile::begin(const std::string& path) {
  discard();
  missingFolder_ = false;
  target_ = followLinks(path);
  folder_ = folderOf(target_);
  leaf_ = nameOf(target_);
  if (leaf_.empty()) leaf_.assign(1, '.');  // a name ending in /: the folder itself
  folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) {
    int err = errno;
    missingFolder_ = err == ENOENT || err == ENOTDIR;
    return err;
  }
  const bool exists = ::fstatat(folderFd_, leaf_.c_str(), &old_, 0) == 0;
  // A name too long, or a loop of links, is refused here, before any byte.
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && S_ISDIR(old_.st_mode)) return fail(EISDIR);
  if (exists && !S_ISREG(old_.st_mode)) return openInPlace();
  struct stat dir {};
  if (::fstat(folderFd_, &dir) != 0) return fail(errno);
  replaces_ = exists;
  int err = checkReplaceable(folder_, dir);
  if (err == 0) err = unnamed_ ? createUnnamed() : createNamed();
  return err == 0 ? 0 : fail(err);
}

bool ReplacedFile::standing(struct stat& file) const {
  return folderFd_ >= 0 && ::fstatat(folderFd_, leaf_.c_str(), &file, 0) == 0;
}

// Refuses what the commit could not do, so that nothing is written for
// nothing.
int ReplacedFile::checkReplaceable(const std::string& folder, const struct stat& dir) const {
  // Taking the name of a file one may not write would be a way round its
  // protection.
  if (replaces_ && ::faccessat(folderFd_, leaf_.c_str(), W_OK, 0) != 0) return errno;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  // In a sticky folder (/tmp) only the file's owner, or the folder's, may
  // replace a file.
  const uid_t self = ::geteuid();
  if (replaces_ && (dir.st_mode & S_ISVTX) != 0 && self != 0 && old_.st_uid != self &&
      dir.st_uid != self) {
    return EPERM;
  }
  return 0;
}

// A FIFO or a device takes the bytes as they come, as a shell's redirection
// would send them; a FIFO waits here for its reader.
int ReplacedFile::openInPlace() {
  fd_ = ::openat(folderFd_, leaf_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail(errno);
  inPlace_ = true;
  return 0;
}

// An unnamed file is named at the end through /proc; without /proc, or
// where the file system has no unnamed files, it is named from the start.
int ReplacedFile::createUnnamed() {
  fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0 && ::access("/proc/self/fd", X_OK) == 0) return 0;
  if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return createNamed();
}

// A name of its own beside the final one, made private (0600, never an
// existing file or link) and then given the mode a new file gets.
int ReplacedFile::createNamed() {
  const std::string base = besideBase(leaf_);
  for (int attempt = 0;; ++attempt) {
    std::string name = base + std::to_string(attempt);
    fd_ = ::openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      named(name);
      ::fchmod(fd_, creationMode());
      return 0;
    }
    if (errno != EEXIST || attempt == 100) return errno;
  }
}

int ReplacedFile::write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t wrote = ::write(fd_, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return 0;
}

int ReplacedFile::commit() {
  if (fd_ < 0) return EBADF;
  if (!inPlace_) {
    // A full disk may show only here, where the file system allocates late.
    if (::fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
    if (replaces_) keepAttributes();
    if (tempName_.empty()) {
      if (int err = linkInPlace(); err != 0) return fail(err);
    } else if (::renameat(folderFd_, tempName_.c_str(), folderFd_, leaf_.c_str()) != 0) {
      return fail(errno);
    }
    named("");
  }
  int fd = fd_;
  fd_ = -1;
  discard();
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

// The replaced file's permission bits, and its owner and group where the
// user may give them (a user may give a file only a group of their own).
void ReplacedFile::keepAttributes() {
  if (::fchown(fd_, old_.st_uid, old_.st_gid) != 0) {
    (void)!::fchown(fd_, static_cast<uid_t>(-1), old_.st_gid);
  }
  ::fchmod(fd_, old_.st_mode & 0777);
}

// Gives the unnamed file its final name: straight under it when the name is
// free, else under a name beside it and then renamed over the old file.
int ReplacedFile::linkInPlace() {
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  auto link = [&](const std::string& name) {
    if (::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    // /proc gone since the start: the file's own descriptor serves where
    // privileges allow.
    return errno == ENOENT && ::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0;
  };
  if (link(leaf_)) return 0;
  if (errno != EEXIST) return errno;
  const std::string base = besideBase(leaf_);
  for (int attempt = 0;; ++attempt) {
    std::string name = base + std::to_string(attempt);
    named(name);
    if (link(name)) {
      if (::renameat(folderFd_, name.c_str(), folderFd_, leaf_.c_str()) == 0) return 0;
      int err = errno;
      ::unlinkat(folderFd_, name.c_str(), 0);
      named("");
      return err;
    }
    int err = errno;
    named("");
    if (err != EEXIST || attempt == 100) return err;
  }
}

// Tells the watcher the file's name beside the final one; "" for none.
void ReplacedFile::named(const std::string& name) {
  tempName_ = name;
  if (watch_ == nullptr) return;
  if (name.empty()) return watch_(nullptr);
  watch_((folder_ + "/" + name).c_str());
}

int ReplacedFile::fail(int err) {
  discard();
  return err == 0 ? EIO : err;
}

void ReplacedFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  inPlace_ = false;
  replaces_ = false;
  if (!tempName_.empty()) {
    ::unlinkat(folderFd_, tempName_.c_str(), 0);
    tempName_.clear();
    if (watch_ != nullptr) watch_(nullptr);
  }
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = -1;
}

}  // namespace tk
