/*
 * Builds the ordered list of folders the data files may come from and answers each file request
 * from the first folder that holds the name. The clues become absolute, distinct paths first;
 * dataFoldersOnDisk then checks each path and gives it a file system, and DataFolders takes over
 * the list. Opening, testing and locating a file share one lookup, so they agree on the folder as
 * long as the files stay put.
 */
#include "shell/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/posix_file_system.h"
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

// Works on the text alone: symbolic links are not followed, and the folder need not exist. With
// the current folder "/home/gm", "./" becomes "/home/gm/" and then "/home/gm"; the size test below
// keeps "/" whole.
std::string fullPath(const std::string& path, const std::string& current) {
  std::filesystem::path full(path);
  if (full.is_relative()) full = std::filesystem::path(current) / full;
  std::string normal = full.lexically_normal().string();
  // "/a/b/" and "/a/b" are one folder.
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// The first clue to give a path keeps it, with its chosenBy and named. The entry counts as present
// and has no files until the caller fills them in.
void addOnce(std::vector<DataFolder>& order, std::string chosenBy, std::string path, bool named) {
  auto same = [&](const DataFolder& folder) { return folder.path == path; };
  if (std::any_of(order.begin(), order.end(), same)) return;
  order.push_back({std::move(chosenBy), std::move(path), true, named, nullptr});
}

bool holdsAny(FileSystem& files) {
  for (const Sheet& sheet : kSheets) {
    if (files.holds(std::string(sheet.file))) return true;
  }
  return files.holds("INSTRUCT.DOC") || files.holds("CATALOG");
}

}  // namespace

// The pointer leads into folders_, so it holds only while that vector is unchanged.
DataFolder* DataFolders::holder(const std::string& name) {
  for (DataFolder& folder : folders_) {
    if (folder.present && folder.files && folder.files->holds(name)) return &folder;
  }
  return nullptr;
}

std::unique_ptr<DataFile> DataFolders::open(const std::string& name, Location location) {
  // The first holder's answer is final: when its open fails, no later folder is tried.
  if (DataFolder* folder = holder(name)) return folder->files->open(name, location);
  fail(setFolderThere() ? ErrorCode::kFileNotFound : ErrorCode::kPathNotFound, location,
       name + " is in none of the folders looked in: " + lookedIn() +
           "; put it in one of them, or name a folder that holds it with --data-dir or"
           " THORNKEEPER_DATA");
}

bool DataFolders::setFolderThere() {
  for (DataFolder& folder : folders_) {
    // A named folder decides even when it is absent, so a mistyped --data-dir gives kPathNotFound
    // although the install folder may be there.
    if (folder.named || (folder.present && folder.files && holdsAny(*folder.files))) {
      return folder.present;
    }
  }
  return !folders_.empty() && folders_.back().present;
}

bool DataFolders::isDataFile(const std::string& name, const std::string& path) {
  DataFolder* folder = holder(name);
  return folder != nullptr && folder->files->isDataFile(name, path);
}

std::string DataFolders::folderOf(const std::string& name) {
  DataFolder* folder = holder(name);
  return folder == nullptr ? std::string() : folder->path;
}

std::vector<std::string> DataFolders::paths() const {
  std::vector<std::string> there;
  for (const DataFolder& folder : folders_) {
    if (folder.present) there.push_back(folder.path);
  }
  return there;
}

std::string DataFolders::lookedIn() const {
  std::string text;
  for (const DataFolder& folder : folders_) {
    if (!text.empty()) text += ", ";
    text += folder.chosenBy + " " + folder.path + (folder.present ? "" : " (not there)");
  }
  return text;
}

std::vector<DataFolder> dataFolderOrder(const DataFolderClues& clues) {
  std::vector<DataFolder> order;
  if (clues.option != nullptr) {
    addOnce(order, "--data-dir", fullPath(*clues.option, clues.current), true);
  }
  // Without the test for empty, fullPath would turn "" into the current folder and mark it as
  // named.
  if (clues.environment != nullptr && *clues.environment != '\0') {
    addOnce(order, "THORNKEEPER_DATA", fullPath(clues.environment, clues.current), true);
  }
  addOnce(order, "the current folder", fullPath(clues.current, clues.current), false);
  addOnce(order, "the install folder", fullPath(clues.installed, clues.current), false);
  return order;
}

DataFolders dataFoldersOnDisk(const DataFolderClues& clues) {
  std::vector<DataFolder> order = dataFolderOrder(clues);
  for (DataFolder& folder : order) {
    // Any problem counts, so a plain file or an unreadable folder is also passed over and listed
    // as "(not there)".
    folder.present = folderProblem(folder.path).empty();
    folder.files = std::make_unique<PosixFileSystem>(folder.path);
  }
  return DataFolders(std::move(order));
}

std::string installedDataFolder() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.is_relative()) return THORNKEEPER_DATA_DIR;
  std::filesystem::path data(THORNKEEPER_DATA_FROM_BINDIR);
  if (data.is_absolute()) return data.lexically_normal().string();
  // A program at /usr/games/x gives /usr/games/../share/games/thornkeeper, hence
  // /usr/share/games/thornkeeper.
  return (self.parent_path() / data).lexically_normal().string();
}

std::string currentFolder() {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string(".") : current.string();
}

std::string folderProblem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return errno == ENOENT ? "no such folder" : std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  // Opening a file inside needs search permission (X_OK) on the folder, not just R_OK.
  if (::access(folder.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace tk
