/*
 * Checks which folder each data file is taken from, what a file found nowhere reports, and how the
 * folder list is built. Most tests turn clues into an order with dataFolderOrder and hang an
 * in-memory file system on each folder, so that no real path matters. The DataFolderFiles tests go
 * through dataFoldersOnDisk in a temporary folder instead, since presence, folders and letter case
 * are matters of the real disk. The last test looks at the running test program's own location.
 */
#include "shell/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/failure_of.h"
#include "testing/memory_platform.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

// The order matters: sources() answers in it, and the expected lists below are written in it.
const char* const kDataFiles[] = {"TKSUPT1", "TKSUPT2",      "TKSUPT3",
                                  "TKSUPT4", "INSTRUCT.DOC", "CATALOG"};
// Absolute and already normal, so it passes through fullPath unchanged and still matches the keys
// of `held`.
const std::string kInstalled = "/usr/share/games/thornkeeper";

// The folders of the order on the in-memory file system: each path holds
// the files named for it.
DataFolders inMemory(const DataFolderClues& clues,
                     const std::map<std::string, std::vector<std::string>>& held,
                     const std::vector<std::string>& denied = {}) {
  // Every folder keeps the `present` that dataFolderOrder gives it, true, so one with no entry in
  // `held` is there but empty, not missing.
  std::vector<DataFolder> order = dataFolderOrder(clues);
  for (DataFolder& folder : order) {
    auto files = std::make_unique<MemoryFileSystem>();
    auto it = held.find(folder.path);
    for (const std::string& name : it == held.end() ? std::vector<std::string>{} : it->second) {
      // The text names the folder, so that reading a file tells which copy was opened.
      files->add(name, "from " + folder.path);
    }
    // The refusal is set in every folder of the order, not just in the one that holds the name.
    for (const std::string& name : denied) files->denyOpen(name);
    folder.files = std::move(files);
  }
  return DataFolders(std::move(order));
}

std::vector<std::string> all(const std::string& except = {}) {
  std::vector<std::string> names;
  for (const char* name : kDataFiles) {
    if (name != except) names.push_back(name);
  }
  return names;
}

// Which folder each of the six files comes from, in their order.
std::vector<std::string> sources(DataFolders& folders) {
  // A file that no folder holds leaves an empty string in its place, so the list always has six
  // entries.
  std::vector<std::string> from;
  for (const char* name : kDataFiles) from.push_back(folders.folderOf(name));
  return from;
}

TEST(DataFolders, EachFileFromTheFirstFolderThatHoldsIt) {
  // `none` stays empty, which is what folderOf gives for a file held nowhere.
  const std::string own = "/home/gm/campaign", cwd = "/home/gm", inst = kInstalled, none;
  const std::string option = "/from/option", environment = "/from/environment";
  // `held` goes by full folder path; `expected` has one folder for each name in kDataFiles.
  struct Case {
    const char* what;
    bool withOption;
    const char* environment;
    std::map<std::string, std::vector<std::string>> held;
    std::vector<std::string> expected;
  };
  // The --data-dir case shows all four ranks at once: TKSUPT1 is in every folder and comes from
  // the option, TKSUPT2 from the environment's folder, TKSUPT3 from the current one, and the other
  // three from the install folder, which alone holds them.
  const Case cases[] = {
      {"own sheet only",
       false,
       nullptr,
       {{cwd, {"TKSUPT2"}}, {inst, all()}},
       {inst, cwd, inst, inst, inst, inst}},
      {"own instructions only",
       false,
       nullptr,
       {{cwd, {"INSTRUCT.DOC"}}, {inst, all()}},
       {inst, inst, inst, inst, cwd, inst}},
      {"all six of one's own",
       false,
       nullptr,
       {{cwd, all()}, {inst, all()}},
       {cwd, cwd, cwd, cwd, cwd, cwd}},
      {"none anywhere", false, nullptr, {}, {none, none, none, none, none, none}},
      {"only installed", false, nullptr, {{inst, all()}}, {inst, inst, inst, inst, inst, inst}},
      {"--data-dir before all",
       true,
       "/from/environment",
       {{option, {"TKSUPT1"}},
        {environment, {"TKSUPT1", "TKSUPT2"}},
        {cwd, {"TKSUPT1", "TKSUPT2", "TKSUPT3"}},
        {inst, all()}},
       {option, environment, cwd, inst, inst, inst}},
      {"THORNKEEPER_DATA before the current folder",
       false,
       "/from/environment",
       {{environment, {"TKSUPT1", "CATALOG"}}, {cwd, all()}},
       {environment, cwd, cwd, cwd, cwd, environment}},
      {"an empty THORNKEEPER_DATA counts as none",
       false,
       "",
       {{"", all()}, {cwd, {"TKSUPT4"}}, {inst, all()}},
       {inst, inst, inst, cwd, inst, inst}},
      {"the environment's own sheet, the rest installed",
       false,
       "/home/gm/campaign",
       {{own, {"TKSUPT2"}}, {inst, all()}},
       {inst, own, inst, inst, inst, inst}},
  };
  for (const Case& c : cases) {
    DataFolderClues clues;
    clues.option = c.withOption ? &option : nullptr;
    clues.environment = c.environment;
    clues.current = cwd;
    clues.installed = inst;
    // Folders are built afresh for each case, so no files carry over from the one before.
    DataFolders folders = inMemory(clues, c.held);
    EXPECT_EQ(sources(folders), c.expected) << c.what;
  }
}

TEST(DataFolders, AFileIsReadFromItsFolder) {
  DataFolderClues clues;
  clues.current = "/home/gm";
  clues.installed = kInstalled;
  DataFolders folders = inMemory(clues, {{"/home/gm", {"TKSUPT2"}}, {kInstalled, all()}});
  // TKSUPT2 is in both folders and must carry the current folder's text; TKSUPT1 is only in the
  // install folder.
  for (const auto& [name, text] : {std::pair{"TKSUPT2", "from /home/gm"},
                                   std::pair{"TKSUPT1", "from /usr/share/games/thornkeeper"}}) {
    auto file = folders.open(name, Location::kSheetOpen);
    // readAt fills a buffer the caller provides, so the string gets the file's full size first.
    std::string bytes(file->size(), '\0');
    file->readAt(0, bytes.data(), bytes.size(), Location::kSheetRead);
    EXPECT_EQ(bytes, text) << name;
  }
}

TEST(DataFolders, AnUnreadableOwnFileIsRefusedNotReplaced) {
  DataFolderClues clues;
  clues.current = "/home/gm";
  clues.installed = kInstalled;
  DataFolders folders =
      inMemory(clues, {{"/home/gm", {"TKSUPT2"}}, {kInstalled, all()}}, {"TKSUPT2"});
  // Holding a file does not depend on being able to open it: the folder is still found, and the
  // refusal comes from its open.
  EXPECT_EQ(folders.folderOf("TKSUPT2"), "/home/gm");
  std::optional<Failure> failure =
      failureOf([&] { folders.open("TKSUPT2", Location::kSheetOpen); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ErrorCode::kPermissionDenied);
  EXPECT_EQ(failure->location, Location::kSheetOpen);
}

TEST(DataFolders, AFileThatIsNowhereNamesEveryFolderAndHowToChooseOne) {
  // Relative on purpose: the message must show it as /home/gm/mine, the path really looked in.
  const std::string option = "mine";
  DataFolderClues clues;
  clues.option = &option;
  clues.environment = "/from/environment";
  clues.current = "/home/gm";
  clues.installed = kInstalled;
  DataFolders folders = inMemory(clues, {});
  std::optional<Failure> failure =
      failureOf([&] { folders.open("TKSUPT1", Location::kSheetOpen); });
  ASSERT_TRUE(failure);
  // The --data-dir folder is named and counts as there, so the file is what is missing, not the
  // path.
  EXPECT_EQ(failure->code, ErrorCode::kFileNotFound);
  EXPECT_EQ(failure->location, Location::kSheetOpen);
  EXPECT_EQ(failure->detail,
            "TKSUPT1 is in none of the folders looked in: --data-dir /home/gm/mine, "
            "THORNKEEPER_DATA /from/environment, the current folder /home/gm, the install "
            "folder /usr/share/games/thornkeeper; put it in one of them, or name a folder that "
            "holds it with --data-dir or THORNKEEPER_DATA");
}

// The codes a whole folder of files gave before each file was looked up on
// its own: a missing file in the folder named or holding any of them, or
// the install folder not there.
TEST(DataFolders, AFileThatIsNowhereHasTheCodeOfItsFoldersLack) {
  const std::string option = "/mine", cwd = "/home/gm";
  struct Case {
    const char* what;
    bool withOption;
    std::vector<std::string> inCurrent;
    bool installedThere;
    ErrorCode code;
  };
  // The install folder's state counts only when no folder is named and none holds a data file. In
  // the second case CATALOG alone makes the current folder decide, although TKSUPT1 is the file
  // asked for.
  const Case cases[] = {
      {"a named folder", true, {}, false, ErrorCode::kFileNotFound},
      {"the current folder with another file", false, {"CATALOG"}, false, ErrorCode::kFileNotFound},
      {"the install folder, there", false, {}, true, ErrorCode::kFileNotFound},
      {"the install folder, not there", false, {}, false, ErrorCode::kPathNotFound},
  };
  for (const Case& c : cases) {
    DataFolderClues clues;
    clues.option = c.withOption ? &option : nullptr;
    clues.current = cwd;
    clues.installed = kInstalled;
    std::vector<DataFolder> order = dataFolderOrder(clues);
    for (DataFolder& folder : order) {
      auto files = std::make_unique<MemoryFileSystem>();
      if (folder.path == cwd) {
        for (const std::string& name : c.inCurrent) files->add(name, "x");
      }
      folder.files = std::move(files);
    }
    // The install folder is last because its path differs from the others. Its presence is set by
    // hand, as dataFolderOrder never looks at a disk.
    order.back().present = c.installedThere;
    DataFolders folders(std::move(order));
    EXPECT_TRUE(failsWith([&] { folders.open("TKSUPT1", Location::kSheetOpen); }, c.code,
                          Location::kSheetOpen))
        << c.what;
    // The list of folders says that it is missing whichever folder decided the error code.
    if (!c.installedThere) {
      EXPECT_NE(folders.lookedIn().find(kInstalled + " (not there)"), std::string::npos);
    }
  }
}

// All four clues come to /home/gm: "./" by way of the current folder, "/home/gm/" by losing its
// slash. The one entry left keeps the name of the first clue, --data-dir.
TEST(DataFolders, AFolderNamedTwiceIsLookedInOnce) {
  const std::string option = "./";
  DataFolderClues clues;
  clues.option = &option;
  clues.environment = "/home/gm/";
  clues.current = "/home/gm";
  clues.installed = "/home/gm";
  std::vector<DataFolder> order = dataFolderOrder(clues);
  // An ASSERT, since the lines after it index into the list.
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].chosenBy, "--data-dir");
  EXPECT_EQ(order[0].path, "/home/gm");
  // An empty THORNKEEPER_DATA names no folder, not the current one.
  clues.option = nullptr;
  clues.environment = "";
  clues.installed = kInstalled;
  order = dataFolderOrder(clues);
  // With neither the option nor the environment counting, just the current and the install folder
  // remain.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].chosenBy, "the current folder");
  EXPECT_FALSE(order[0].named);
}

class DataFolderFiles : public TempFolderTest {};

TEST_F(DataFolderFiles, OnDiskAFolderOrAWrongCaseNameIsNotAFile) {
  // Of these names only CATALOG is exactly a data file's; the others miss by case, number, ending
  // or altogether.
  for (const char* name : {"tksupt1", "TKSUPT5", "INSTRUCT.TXT", "README", "CATALOG"}) {
    std::ofstream(path(name)) << "x";
  }
  std::filesystem::create_directory(path("TKSUPT2"));  // a folder is not a sheet
  // This folder must exist before the next line, as an ofstream creates files but not folders.
  std::filesystem::create_directory(path("installed"));
  for (const char* name : kDataFiles) std::ofstream(path("installed/") + name) << "x";
  DataFolderClues clues;
  clues.current = dir;
  clues.installed = path("installed");
  DataFolders folders = dataFoldersOnDisk(clues);
  // The folder called TKSUPT2 in `dir` does not hide the installed sheet; CATALOG alone comes from
  // `dir`.
  EXPECT_EQ(sources(folders),
            (std::vector<std::string>{path("installed"), path("installed"), path("installed"),
                                      path("installed"), path("installed"), dir}));
}

TEST_F(DataFolderFiles, OnDiskAnInstallFolderThatIsNotThereIsSaidSo) {
  DataFolderClues clues;
  clues.current = dir;
  clues.installed = path("missing");
  DataFolders folders = dataFoldersOnDisk(clues);
  EXPECT_EQ(folders.lookedIn(), "the current folder " + dir + ", the install folder " +
                                    path("missing") + " (not there)");
  // The current folder is empty and nothing is named, so the last folder decides, and its absence
  // gives kPathNotFound.
  EXPECT_TRUE(failsWith([&] { folders.open("CATALOG", Location::kCatalogOpen); },
                        ErrorCode::kPathNotFound, Location::kCatalogOpen));
}

TEST_F(DataFolderFiles, ProblemsOfANamedFolder) {
  std::ofstream(path("plain")) << "x";
  EXPECT_EQ(folderProblem(dir), "");
  EXPECT_EQ(folderProblem(path("missing")), "no such folder");
  // A plain file gets past stat, so it takes the separate check of the file type to refuse it.
  EXPECT_EQ(folderProblem(path("plain")), "not a folder");
}

TEST(DataFolder, InstalledBesideTheProgramsFolder) {
  std::string installed = installedDataFolder();
  // The program here is the test's own binary. Its folder's parent stands for PREFIX, since the
  // default layout's ".." climbs out of the program's folder whatever that is called.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  // The build's default layout: PREFIX/games/PROGRAM and
  // PREFIX/share/games/thornkeeper, wherever PREFIX is.
  EXPECT_EQ(installed,
            (self.parent_path().parent_path() / "share/games/thornkeeper").lexically_normal());
}

}  // namespace
}  // namespace tk
