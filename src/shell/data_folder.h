// Which folder the sheet and instruction files are read from. In this
// order: the --data-dir folder; the folder THORNKEEPER_DATA names; the
// current folder, when it holds any of the files; the folder they were
// installed in.
#ifndef THORNKEEPER_SHELL_DATA_FOLDER_H_
#define THORNKEEPER_SHELL_DATA_FOLDER_H_

#include <string>

namespace tk {

enum class DataFolderSource { kOption, kEnvironment, kCurrentFolder, kInstalled };

struct DataFolder {
  std::string path;  // "." for the current folder
  DataFolderSource source;
};

struct DataFolderClues {
  const std::string* option = nullptr;  // --data-dir, when given
  const char* environment = nullptr;    // THORNKEEPER_DATA; unset or empty counts as none
  bool currentFolderHoldsData = false;
  std::string installed;  // installedDataFolder()
};

DataFolder chooseDataFolder(const DataFolderClues& clues);

// True when `folder` holds any of the sheet or instruction files.
bool folderHoldsData(const std::string& folder);

// The folder the data files were installed in: where the build's install
// layout puts them relative to this program's own file, so that a copy
// installed under any prefix finds its own.
std::string installedDataFolder();

// Empty when `folder` can be read from; otherwise why not ("no such folder").
std::string folderProblem(const std::string& folder);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_DATA_FOLDER_H_
