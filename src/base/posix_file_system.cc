#include "base/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tk {
namespace {

class PosixDataFile : public DataFile {
 public:
  PosixDataFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixDataFile() override { ::close(fd_); }

  std::uint64_t size() const override { return size_; }

  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count,
                     Location location) override {
    std::size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail(errorCodeFromErrno(errno), location, std::strerror(errno));
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<DataFile> PosixFileSystem::open(const std::string& name, Location location) {
  std::string path = folder_.empty() ? name : folder_ + "/" + name;
  // O_NONBLOCK keeps a FIFO in place of a data file from hanging the open;
  // such a file is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    struct stat folder {};
    // A missing file in a folder that is not there either: the folder is
    // what is missing.
    if (err == ENOENT && !folder_.empty() && ::stat(folder_.c_str(), &folder) != 0) {
      fail(ErrorCode::kPathNotFound, location, folder_ + ": no such folder");
    }
    fail(errorCodeFromErrno(err), location, path + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(ErrorCode::kBadFileMode, location, path + ": not a regular file");
  }
  return std::make_unique<PosixDataFile>(fd, static_cast<std::uint64_t>(st.st_size));
}

bool PosixFileSystem::holds(const std::string& name) {
  std::string path = folder_.empty() ? name : folder_ + "/" + name;
  struct stat st {};
  // A file that cannot be read is held: stat needs only the folder.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::isDataFile(const std::string& name, const std::string& path) {
  std::string data = folder_.empty() ? name : folder_ + "/" + name;
  struct stat source {};
  struct stat target {};
  if (::stat(data.c_str(), &source) != 0 || ::stat(path.c_str(), &target) != 0) return false;
  // Under any name, a link or another folder: one device, one inode.
  return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

}  // namespace tk
