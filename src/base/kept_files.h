// What no printout is ever written into: the program's own data files in
// the folder it reads them from, under any name or link, and the terminal
// the user works in. Asked of the descriptor a destination has opened, so
// that a link swapped after its name was looked at still leads nowhere.
#ifndef THORNKEEPER_BASE_KEPT_FILES_H_
#define THORNKEEPER_BASE_KEPT_FILES_H_

#include <sys/stat.h>

#include <string>
#include <vector>

namespace tk {

// The sheets and the instruction files, as named in the data folder.
inline constexpr const char* kDataFileNames[] = {"TKSUPT1", "TKSUPT2",      "TKSUPT3",
                                                 "TKSUPT4", "INSTRUCT.DOC", "CATALOG"};

class KeptFiles {
 public:
  KeptFiles() = default;  // keeps only the terminal
  // `folders` are the data folders in their order ("." for the current
  // one), each one's data files kept, whichever the program reads; none
  // keeps no data file.
  explicit KeptFiles(std::vector<std::string> folders) : folders_(std::move(folders)) {}
  explicit KeptFiles(std::string folder) {
    if (!folder.empty()) folders_.push_back(std::move(folder));
  }
  const std::vector<std::string>& folders() const { return folders_; }

  // The data file that `file` is, as "TKSUPT1"; empty when it is none.
  // The data files are looked at now, so a sheet written anew since the
  // start is still known.
  std::string dataFileOf(const struct stat& file) const;
  // Why the open descriptor `fd` may not take a printout, as the end of a
  // sentence "PATH is ..." ("TKSUPT1, one of the program's data files");
  // empty when it may. `terminalToo`: the user's terminal is refused as
  // well, as a printer file (it is not the place of printer output).
  std::string refusal(int fd, bool terminalToo) const;

 private:
  std::vector<std::string> folders_;
};

// True when `fd` is the user's own terminal: the controlling terminal of
// this session (through /dev/tty or its own name) or the terminal one of
// the standard descriptors is on. A serial printer on a terminal line is
// none of these.
bool isUsersTerminal(int fd);

}  // namespace tk

#endif  // THORNKEEPER_BASE_KEPT_FILES_H_
