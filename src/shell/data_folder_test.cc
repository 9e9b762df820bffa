/*
 * Tests the choice of folder with made-up clues whose paths need not exist, the questions put to
 * the file system with files in a temporary folder, and the installed place against the running
 * test program's own path.
 */
#include "shell/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_folder.h"

namespace tk {
namespace {

TEST(DataFolder, ChosenInItsOrder) {
  const std::string option = "/from/option";
  // Every clue is set at first; taking them away one at a time must uncover the next in order.
  DataFolderClues clues;
  clues.installed = "/usr/share/games/thornkeeper";
  clues.option = &option;
  clues.environment = "/from/environment";
  clues.currentFolderHoldsData = true;
  auto choice = chooseDataFolder(clues);
  EXPECT_EQ(choice.path, "/from/option");
  EXPECT_EQ(choice.source, DataFolderSource::kOption);

  clues.option = nullptr;
  choice = chooseDataFolder(clues);
  EXPECT_EQ(choice.path, "/from/environment");
  EXPECT_EQ(choice.source, DataFolderSource::kEnvironment);

  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    clues.environment = none;
    // Set anew each round, because the round before left it false.
    clues.currentFolderHoldsData = true;
    choice = chooseDataFolder(clues);
    EXPECT_EQ(choice.path, ".");
    EXPECT_EQ(choice.source, DataFolderSource::kCurrentFolder);

    clues.currentFolderHoldsData = false;
    choice = chooseDataFolder(clues);
    EXPECT_EQ(choice.path, "/usr/share/games/thornkeeper");
    EXPECT_EQ(choice.source, DataFolderSource::kInstalled);
  }
}

class DataFolderFiles : public TempFolderTest {};

TEST_F(DataFolderFiles, AnyOneDataFileMakesAFolderADataFolder) {
  EXPECT_FALSE(folderHoldsData(dir));
  // Near misses in case, number, extension and name. The lower-case one needs a file system that
  // tells case apart.
  for (const char* name : {"tksupt1", "TKSUPT5", "INSTRUCT.TXT", "README"}) {
    std::ofstream(path(name)) << "x";
  }
  std::filesystem::create_directory(path("TKSUPT2"));  // a folder is not a sheet
  EXPECT_FALSE(folderHoldsData(dir));
  for (const char* name : {"TKSUPT1", "TKSUPT4", "INSTRUCT.DOC", "CATALOG"}) {
    // A fresh folder each round, so that the one name under test has to be enough by itself; on
    // the first round there is nothing to remove, which is no error.
    std::filesystem::remove_all(path("only"));
    std::filesystem::create_directory(path("only"));
    std::ofstream(path("only/") + name) << "x";
    EXPECT_TRUE(folderHoldsData(path("only"))) << name;
  }
}

TEST_F(DataFolderFiles, ProblemsOfANamedFolder) {
  std::ofstream(path("plain")) << "x";
  EXPECT_EQ(folderProblem(dir), "");
  EXPECT_EQ(folderProblem(path("missing")), "no such folder");
  EXPECT_EQ(folderProblem(path("plain")), "not a folder");
}

TEST(DataFolder, InstalledBesideTheProgramsFolder) {
  std::string installed = installedDataFolder();
  // Going up twice drops the file name and then its folder, as the ".." in the layout does. Only
  // paths are compared, so the data folder need not be there.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  // The build's default layout: PREFIX/games/PROGRAM and
  // PREFIX/share/games/thornkeeper, wherever PREFIX is.
  EXPECT_EQ(installed,
            (self.parent_path().parent_path() / "share/games/thornkeeper").lexically_normal());
}

}  // namespace
}  // namespace tk
