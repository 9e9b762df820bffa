#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tk {
namespace {

// The temporary name that the signal handler removes, set only while a
// file of that name exists: plain memory, since the handler may not
// allocate.
char gTempPath[PATH_MAX];
volatile std::sig_atomic_t gTempArmed = 0;

void arm(const std::string& path) {
  if (path.size() >= sizeof gTempPath) return;  // no file can have that name
  std::memcpy(gTempPath, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTempArmed = 1;
}

void disarm() {
  gTempArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

extern "C" void onEndingSignal(int signal) {
  if (gTempArmed) ::unlink(gTempPath);
  // Then the end that the signal means, so that a shell sees it.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name beside `path` that shows where it came from, short enough
// for any file system.
std::string besideName(const std::string& path, const std::string& tail) {
  std::size_t slash = path.rfind('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
  std::string folder = folderOf(path);
  return (folder == "/" ? "" : folder) + "/." + base + tail;
}

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

mode_t creationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

void removeTemporaryFileOnSignals() {
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1,
                     SIGUSR2, SIGVTALRM, SIGPROF}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  toStdout_ = path == "-";
  if (!toStdout_ && (path.empty() || path.back() == '/')) {
    error = std::strerror(path.empty() ? ENOENT : EISDIR);
    return false;
  }
  if (!toStdout_) {
    struct stat st {};
    struct stat out {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // /dev/stdout and the like: the tool's own standard output, which
    // may be a file opened to append.
    toStdout_ = exists && ::fstat(STDOUT_FILENO, &out) == 0 && st.st_dev == out.st_dev &&
                st.st_ino == out.st_ino;
    if (exists && !toStdout_ && !S_ISREG(st.st_mode)) return openInPlace(error);
    // Through a link to a file, the file is replaced, not the link.
    char resolved[PATH_MAX];
    if (!toStdout_ && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(path.c_str(), resolved) != nullptr) {
      path_ = resolved;
    }
  }
  const std::string folder = toStdout_ ? temporaryFolder() : folderOf(path_);
  // An unnamed file has nothing to leave behind, even after SIGKILL; it is
  // named by linking it through /proc.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0 && (toStdout_ || ::access("/proc/self/fd", X_OK) == 0)) {
    unnamed_ = true;
    return true;
  }
  if (fd_ >= 0) ::close(fd_);
  // A file system without unnamed files: a hidden name beside the target.
  std::string name = toStdout_ ? folder + "/tksheet-XXXXXX" : besideName(path_, ".tksheet-XXXXXX");
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (toStdout_) {
    ::unlink(name.c_str());
    unnamed_ = true;
    return true;
  }
  temp_ = name;
  arm(temp_);
  ::fchmod(fd_, creationMode());
  return true;
}

bool OutputFile::openInPlace(std::string& error) {
  // A device, a FIFO or a socket is no file to put in place of: the bytes
  // go into it as they come, as a shell's redirection would send them.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::write(const char* data, std::size_t size, std::string& error) {
  if (writeAll(fd_, data, size)) return true;
  error = std::strerror(errno);
  return false;
}

bool OutputFile::commit(std::string& error) {
  bool done = toStdout_ ? copyToStandardOutput(error) : unnamed_ ? linkInPlace(error) : true;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && done) {
    error = std::strerror(errno);
    done = false;
  }
  if (done && !temp_.empty()) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
      error = std::strerror(errno);
      done = false;
    } else {
      disarm();
      temp_.clear();
    }
  }
  discard();
  return done;
}

bool OutputFile::linkInPlace(std::string& error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != EEXIST) {
    error = std::strerror(errno);
    return false;
  }
  // The destination exists: a name beside it, renamed over it by commit().
  for (int attempt = 0;; ++attempt) {
    std::string name =
        besideName(path_, ".tksheet-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    arm(name);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
      return true;
    }
    disarm();
    if (errno != EEXIST || attempt == 100) {
      error = std::strerror(errno);
      return false;
    }
  }
}

bool OutputFile::copyToStandardOutput(std::string& error) {
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<char> piece(128 << 10);
  while (true) {
    ssize_t got = ::read(fd_, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return true;
    if (got < 0 || !writeAll(STDOUT_FILENO, piece.data(), static_cast<std::size_t>(got))) {
      error = std::strerror(errno);
      return false;
    }
  }
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    disarm();
    temp_.clear();
  }
  unnamed_ = false;
}

}  // namespace tk
