#include "shell/helper_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/temp_folder.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

class HelperProgramTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    self = path("bin/thornkeeper");
    beside = path("bin/") + kPrintHelperName;
    // With no helper anywhere, the installed place is what is named.
    installed = printHelperFor(self);
    ASSERT_EQ(installed.rfind(dir + "/", 0), 0u) << installed;
    ASSERT_NE(installed, beside);
  }

  // A file at `where`: a program, a file that cannot be run, or a folder.
  enum class Kind { kNone, kProgram, kPlainFile, kFolder };
  static void make(const std::string& where, Kind kind) {
    if (kind == Kind::kNone) return;
    fs::create_directories(fs::path(where).parent_path());
    if (kind == Kind::kFolder) {
      fs::create_directory(where);
      return;
    }
    spit(where, "#!/bin/sh\n");
    ::chmod(where.c_str(), kind == Kind::kProgram ? 0755 : 0644);
  }

  std::string self, beside, installed;
};

TEST_F(HelperProgramTest, TheHelperBesideTheProgramComesFirst) {
  struct Case {
    Kind beside, installed;
    bool besideWins;
  };
  const Case cases[] = {
      {Kind::kProgram, Kind::kProgram, true},  // a build folder inside the source tree
      {Kind::kProgram, Kind::kNone, true},     // a build folder
      {Kind::kNone, Kind::kProgram, false},    // installed
      {Kind::kNone, Kind::kNone, false},       // nowhere: the installed place is named
      {Kind::kPlainFile, Kind::kProgram, false}, {Kind::kFolder, Kind::kProgram, false},
      {Kind::kPlainFile, Kind::kNone, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(path("bin"));
    fs::remove_all(fs::path(installed).parent_path());
    make(beside, c.beside);
    make(installed, c.installed);
    EXPECT_EQ(printHelperFor(self), c.besideWins ? beside : installed)
        << static_cast<int>(c.beside) << " beside, " << static_cast<int>(c.installed)
        << " installed";
  }
}

TEST_F(HelperProgramTest, AProgramOfUnknownPlaceTakesTheInstalledHelper) {
  make(beside, Kind::kProgram);
  const std::string fixed = printHelperFor("");
  EXPECT_EQ(fs::path(fixed).filename(), kPrintHelperName);
  EXPECT_TRUE(fs::path(fixed).is_absolute()) << fixed;
  EXPECT_EQ(printHelperFor("bin/thornkeeper"), fixed);
}

}  // namespace
}  // namespace tk
