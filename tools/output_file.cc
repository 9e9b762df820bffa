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

void watchName(const char* name) {
  gTempArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (name == nullptr || std::strlen(name) >= sizeof gTempPath) return;
  std::memcpy(gTempPath, name, std::strlen(name) + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTempArmed = 1;
}

extern "C" void onEndingSignal(int signal) {
  if (gTempArmed) ::unlink(gTempPath);
  // Then the end that the signal means, so that a shell sees it.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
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

// /dev/stdout and the like: the tool's own standard output, which may be a
// file opened to append.
bool isStandardOutput(const std::string& path) {
  struct stat st {};
  struct stat out {};
  return path == "-" || (::stat(path.c_str(), &st) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
                         st.st_dev == out.st_dev && st.st_ino == out.st_ino);
}

}  // namespace

void removeTemporaryFileOnSignals() {
  // Past a file-size limit the write fails with EFBIG, to be told as on a
  // full disk, instead of the tool ending by the signal.
  ::signal(SIGXFSZ, SIG_IGN);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2,
                     SIGVTALRM, SIGPROF}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

OutputFile::OutputFile(bool unnamedWhileWritten) : file_(unnamedWhileWritten, watchName) {}

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  if (path.empty() || (path != "-" && path.back() == '/')) {
    error = std::strerror(path.empty() ? ENOENT : EISDIR);
    return false;
  }
  if (isStandardOutput(path)) return openSpool(error);
  if (int err = file_.begin(path); err != 0) {
    error = std::strerror(err);
    return false;
  }
  return true;
}

// Standard output gets the bytes once they are complete, from an unnamed
// file in the temporary folder.
bool OutputFile::openSpool(std::string& error) {
  const std::string folder = temporaryFolder();
  spool_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (spool_ >= 0) return true;
  std::string name = folder + "/tksheet-XXXXXX";
  spool_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (spool_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::unlink(name.c_str());
  return true;
}

bool OutputFile::write(const char* data, std::size_t size, std::string& error) {
  int err = spool_ >= 0 ? (writeAll(spool_, data, size) ? 0 : errno) : file_.write(data, size);
  if (err == 0) return true;
  error = std::strerror(err);
  return false;
}

bool OutputFile::commit(std::string& error) {
  if (spool_ >= 0) {
    bool done = copyToStandardOutput(error);
    discard();
    return done;
  }
  if (int err = file_.commit(); err != 0) {
    error = std::strerror(err);
    return false;
  }
  return true;
}

bool OutputFile::copyToStandardOutput(std::string& error) {
  if (::lseek(spool_, 0, SEEK_SET) != 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<char> piece(128 << 10);
  while (true) {
    ssize_t got = ::read(spool_, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return true;
    if (got < 0 || !writeAll(STDOUT_FILENO, piece.data(), static_cast<std::size_t>(got))) {
      error = std::strerror(errno);
      return false;
    }
  }
}

void OutputFile::discard() {
  if (spool_ >= 0) ::close(spool_);
  spool_ = -1;
  file_.discard();
}

}  // namespace tk
