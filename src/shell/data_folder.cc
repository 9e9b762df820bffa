/*
 * Settles the data folder in separate steps: chooseDataFolder weighs clues without touching a
 * file, so its caller first gathers them with folderHoldsData and installedDataFolder, and can
 * then ask folderProblem about the folder chosen.
 */
#include "shell/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "program/sheets.h"

// Set by the build from its install layout; these keep an uninstalled
// build working.
#ifndef THORNKEEPER_DATA_FROM_BINDIR
#define THORNKEEPER_DATA_FROM_BINDIR "../share/games/thornkeeper"
#endif
#ifndef THORNKEEPER_DATA_DIR
#define THORNKEEPER_DATA_DIR "/usr/local/share/games/thornkeeper"
#endif

namespace tk {
namespace {

constexpr const char* kInstructionFiles[] = {"INSTRUCT.DOC", "CATALOG"};

bool isFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts, while a folder bearing a
  // sheet's name does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

DataFolder chooseDataFolder(const DataFolderClues& clues) {
  // Only null means not given: an empty option would still win here, unlike an empty environment
  // value.
  if (clues.option != nullptr) return {*clues.option, DataFolderSource::kOption};
  if (clues.environment != nullptr && *clues.environment != '\0') {
    return {clues.environment, DataFolderSource::kEnvironment};
  }
  if (clues.currentFolderHoldsData) return {".", DataFolderSource::kCurrentFolder};
  return {clues.installed, DataFolderSource::kInstalled};
}

bool folderHoldsData(const std::string& folder) {
  for (const Sheet& sheet : kSheets) {
    if (isFile(folder + "/" + std::string(sheet.file))) return true;
  }
  for (const char* name : kInstructionFiles) {
    if (isFile(folder + "/" + name)) return true;
  }
  return false;
}

std::string installedDataFolder() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without a readable /proc link there is no place to start from, so the fixed folder stands in.
  if (error || self.is_relative()) return THORNKEEPER_DATA_DIR;
  std::filesystem::path data(THORNKEEPER_DATA_FROM_BINDIR);
  if (data.is_absolute()) return data.lexically_normal().string();
  // With the default layout, /usr/games/thornkeeper gives /usr/games/../share/games/thornkeeper,
  // which becomes /usr/share/games/thornkeeper; this works on the text alone, whether or not the
  // folder exists.
  return (self.parent_path() / data).lexically_normal().string();
}

std::string folderProblem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return errno == ENOENT ? "no such folder" : std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  // Opening a file inside a folder takes search permission (X_OK), not just permission to list it.
  if (::access(folder.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace tk
