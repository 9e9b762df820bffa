#include "base/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/failure_of.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

class PosixFileSystemTest : public TempFolderTest {};

TEST_F(PosixFileSystemTest, WhatCannotServeAsADataFile) {
  std::ofstream(path("tksupt1")) << "lower case only";
  std::filesystem::create_directory(path("TKSUPT2"));
  // Nothing writes to this FIFO, so a blocking open for reading would wait here forever.
  ASSERT_EQ(::mkfifo(path("TKSUPT3").c_str(), 0600), 0);
  const std::pair<const char*, ErrorCode> cases[] = {
      {"TKSUPT1", ErrorCode::kFileNotFound},  // names are looked up as they stand
      {"TKSUPT2", ErrorCode::kBadFileMode},   // a folder
      {"TKSUPT3", ErrorCode::kBadFileMode},   // a FIFO: refused, not waited on
      {"TKSUPT4", ErrorCode::kFileNotFound},
  };
  PosixFileSystem files(dir);
  for (const auto& [name, code] : cases) {
    EXPECT_TRUE(
        failsWith([&] { files.open(name, Location::kSheetOpen); }, code, Location::kSheetOpen))
        << name << " opened";
  }
}

TEST_F(PosixFileSystemTest, WhatAFolderHolds) {
  std::ofstream(path("tksupt1")) << "lower case only";
  std::filesystem::create_directory(path("TKSUPT2"));
  ASSERT_EQ(::mkfifo(path("TKSUPT3").c_str(), 0600), 0);
  std::ofstream(path("TKSUPT4")) << "x";
  ::chmod(path("TKSUPT4").c_str(), 0);
  std::filesystem::create_symlink(path("gone"), path("CATALOG"));
  PosixFileSystem files(dir);
  const std::pair<const char*, bool> cases[] = {
      {"TKSUPT1", false},  // names are looked up as they stand
      {"TKSUPT2", false},  // a folder is not a file
      {"TKSUPT3", true},   // held, and refused when opened
      {"TKSUPT4", true},   // held even when it cannot be read
      {"CATALOG", false},  // a link to nothing
      {"INSTRUCT.DOC", false},
  };
  for (const auto& [name, held] : cases) EXPECT_EQ(files.holds(name), held) << name;
  EXPECT_FALSE(PosixFileSystem(path("missing")).holds("TKSUPT4"));
}

TEST_F(PosixFileSystemTest, AFolderThatCannotBeFollowedIsNamedAsSuch) {
  std::ofstream(path("plain")) << "a file, not a folder";
  // Each link leads to the other, so following either one never reaches a folder.
  std::filesystem::create_symlink(path("loop2"), path("loop1"));
  std::filesystem::create_symlink(path("loop1"), path("loop2"));
  std::filesystem::create_symlink(path("TKSUPT1"), path("TKSUPT1"));  // a link to itself
  // The missing folder gives ENOENT like a missing file; open tells them apart by a stat of the
  // folder.
  const std::pair<std::string, ErrorCode> cases[] = {
      {path("plain"), ErrorCode::kPathNotFound},  // --data-dir naming a file
      {path("missing"), ErrorCode::kPathNotFound},
      {path("loop1"), ErrorCode::kPathNotFound},
      {dir, ErrorCode::kPathNotFound},  // the sheet itself a link in a loop
  };
  for (const auto& [folder, code] : cases) {
    PosixFileSystem files(folder);
    EXPECT_TRUE(
        failsWith([&] { files.open("TKSUPT1", Location::kSheetOpen); }, code, Location::kSheetOpen))
        << folder;
  }
}

TEST_F(PosixFileSystemTest, ADataFileIsKnownUnderAnyOfItsNames) {
  std::ofstream(path("TKSUPT3")) << "sheet";
  std::ofstream(path("copy")) << "sheet";
  // A relative target is followed from the folder that holds the link, so this leads to the sheet
  // beside it.
  std::filesystem::create_symlink("TKSUPT3", path("link"));
  std::filesystem::create_hard_link(path("TKSUPT3"), path("hard"));
  PosixFileSystem files(dir);
  for (const std::string& name :
       {path("TKSUPT3"), path("link"), path("hard"), dir + "/./TKSUPT3"}) {
    EXPECT_TRUE(files.isDataFile("TKSUPT3", name)) << name;
  }
  // The same bytes in another file are another file.
  for (const std::string& name : {path("copy"), path("missing"), std::string("/dev/null")}) {
    EXPECT_FALSE(files.isDataFile("TKSUPT3", name)) << name;
  }
  // The link does lead to a file, but TKSUPT1 does not exist, and a failed stat on either side
  // gives false.
  EXPECT_FALSE(files.isDataFile("TKSUPT1", path("link")));  // not there itself
}

}  // namespace
}  // namespace tk
