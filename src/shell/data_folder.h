// Where the sheet and instruction files are read from. Each file comes from
// the first of these folders that holds it: the --data-dir folder; the
// folder THORNKEEPER_DATA names; the current folder; the folder they were
// installed in. So a sheet of one's own takes precedence over the installed
// one, and the installed files stand in for the rest.
#ifndef THORNKEEPER_SHELL_DATA_FOLDER_H_
#define THORNKEEPER_SHELL_DATA_FOLDER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/data_file.h"

namespace tk {

// One folder the files are looked for in.
struct DataFolder {
  std::string chosenBy;  // "--data-dir", "THORNKEEPER_DATA", "the current folder", ...
  std::string path;
  bool present = true;  // false: the folder is not there (an install folder
                        // of a copy that was never installed)
  bool named = false;   // by --data-dir or THORNKEEPER_DATA
  std::unique_ptr<FileSystem> files;
};

// The data files, each opened from the first folder in the order that holds
// it. A file that is in none of them fails at the caller's location with a
// cause that names every folder looked in and how to choose one, and with
// the code of the folder a whole set of files would come from: the first
// one named or holding any of the six files, else the last (kFileNotFound,
// or kPathNotFound when that folder is not there).
class DataFolders : public FileSystem {
 public:
  explicit DataFolders(std::vector<DataFolder> folders) : folders_(std::move(folders)) {}
  std::unique_ptr<DataFile> open(const std::string& name, Location location) override;
  bool holds(const std::string& name) override { return holder(name) != nullptr; }
  bool isDataFile(const std::string& name, const std::string& path) override;
  // The path of the folder that `name` is read from; empty when none holds it.
  std::string folderOf(const std::string& name);
  // The folders that are there, in their order.
  std::vector<std::string> paths() const;
  // "--data-dir /a, the current folder /b, the install folder /c (not there)"
  std::string lookedIn() const;

 private:
  DataFolder* holder(const std::string& name);
  // Whether the folder a whole set of files would come from is there.
  bool setFolderThere();
  std::vector<DataFolder> folders_;
};

struct DataFolderClues {
  const std::string* option = nullptr;  // --data-dir, when given
  const char* environment = nullptr;    // THORNKEEPER_DATA; unset or empty counts as none
  std::string current;                  // the current folder
  std::string installed;                // installedDataFolder()
};

// The folders in their order, each once (a relative one as seen from the
// current folder), without their files.
std::vector<DataFolder> dataFolderOrder(const DataFolderClues& clues);

// The same folders on the real file system.
DataFolders dataFoldersOnDisk(const DataFolderClues& clues);

// The folder the data files were installed in: where the build's install
// layout puts them relative to this program's own file, so that a copy
// installed under any prefix finds its own.
std::string installedDataFolder();

// The current folder as a full path; "." when it cannot be told.
std::string currentFolder();

// Empty when `folder` can be read from; otherwise why not ("no such folder").
std::string folderProblem(const std::string& folder);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_DATA_FOLDER_H_
