#include "base/kept_files.h"

#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tk {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// /dev/tty stands for whichever terminal is the session's.
bool isTtyAlias(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 0;
}

}  // namespace

std::string KeptFiles::dataFileOf(const struct stat& file) const {
  if (!S_ISREG(file.st_mode)) return {};
  for (const char* name : kDataFileNames) {
    // Every folder's, not only the one the file is read from: a sheet of
    // one's own that another folder's sheet stands before is still a sheet.
    for (const std::string& folder : folders_) {
      struct stat data {};
      std::string path = folder + "/" + name;
      if (::stat(path.c_str(), &data) != 0 || S_ISDIR(data.st_mode)) continue;
      if (sameFile(data, file)) return name;
    }
  }
  return {};
}

std::string KeptFiles::refusal(int fd, bool terminalToo) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  if (std::string name = dataFileOf(st); !name.empty()) {
    return name + ", one of the program's data files";
  }
  if (terminalToo && isUsersTerminal(fd)) return "the terminal, not a printer";
  return {};
}

bool isUsersTerminal(int fd) {
  struct stat st {};
  if (!::isatty(fd) || ::fstat(fd, &st) != 0) return false;
  if (isTtyAlias(st)) return true;
  pid_t session = -1;
  if (::ioctl(fd, TIOCGSID, &session) == 0 && session == ::getsid(0)) return true;
  for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat other {};
    if (::isatty(standard) && ::fstat(standard, &other) == 0 && S_ISCHR(other.st_mode) &&
        other.st_rdev == st.st_rdev) {
      return true;
    }
  }
  return false;
}

}  // namespace tk
