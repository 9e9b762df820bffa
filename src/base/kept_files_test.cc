#include "base/kept_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/temp_folder.h"

namespace tk {
namespace {

class KeptFilesTest : public TempFolderTest {};

std::string refusalOf(const KeptFiles& kept, const std::string& path, bool terminalToo = true) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "cannot open " + path;
  std::string why = kept.refusal(fd, terminalToo);
  ::close(fd);
  return why;
}

TEST_F(KeptFilesTest, EveryDataFileUnderAnyNameAndNothingElse) {
  std::filesystem::create_directory(path("data"));
  for (const char* name : kDataFileNames) spit(path("data/") + name, name);
  spit(path("copy"), "TKSUPT2");
  spit(path("TKSUPT3"), "TKSUPT3");  // the name, in another folder
  std::filesystem::create_symlink("data/TKSUPT2", path("link"));
  ASSERT_EQ(::link(path("data/CATALOG").c_str(), path("hard").c_str()), 0);
  const KeptFiles kept(path("data"));
  for (const char* name : kDataFileNames) {
    EXPECT_EQ(refusalOf(kept, path("data/") + name),
              std::string(name) + ", one of the program's data files");
  }
  EXPECT_EQ(refusalOf(kept, path("link")), "TKSUPT2, one of the program's data files");
  EXPECT_EQ(refusalOf(kept, path("hard")), "CATALOG, one of the program's data files");
  for (const std::string& other : {path("copy"), path("TKSUPT3"), std::string("/dev/null")}) {
    EXPECT_EQ(refusalOf(kept, other), "") << other;
  }
  EXPECT_EQ(refusalOf(KeptFiles(), path("data/TKSUPT1")), "");  // no data folder known
  // A sheet written anew since: the new file is the sheet.
  std::filesystem::remove(path("data/TKSUPT4"));
  spit(path("data/TKSUPT4"), "new");
  EXPECT_EQ(refusalOf(kept, path("data/TKSUPT4")), "TKSUPT4, one of the program's data files");
  // Each folder's data files, also one that another folder's stands
  // before: TKSUPT3 is read from the top folder, and data/'s is kept too.
  const KeptFiles several(std::vector<std::string>{path("missing"), dir, path("data")});
  EXPECT_EQ(refusalOf(several, path("TKSUPT3")), "TKSUPT3, one of the program's data files");
  EXPECT_EQ(refusalOf(several, path("data/TKSUPT1")), "TKSUPT1, one of the program's data files");
  EXPECT_EQ(refusalOf(several, path("data/TKSUPT3")), "TKSUPT3, one of the program's data files");
  EXPECT_EQ(refusalOf(several, path("copy")), "");
}

// The session's own terminal, under /dev/tty or its own name, is refused;
// another terminal (a serial printer's line) is not. In a child that
// becomes a session leader with a pseudo-terminal of its own.
TEST_F(KeptFilesTest, TheUsersTerminalButNoOtherTerminal) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto slaveOf = [](int master) -> std::string {
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
      const char* name = ::ptsname(master);
      return name == nullptr ? "" : name;
    };
    if (::setsid() < 0) ::_exit(10);
    int own = ::posix_openpt(O_RDWR | O_NOCTTY);
    int other = ::posix_openpt(O_RDWR | O_NOCTTY);
    std::string ownName = slaveOf(own);
    std::string otherName = slaveOf(other);
    if (ownName.empty() || otherName.empty()) ::_exit(11);
    int controlling = ::open(ownName.c_str(), O_RDWR);  // without O_NOCTTY: ours from now
    if (controlling < 0) ::_exit(12);
    // The standard descriptors on nothing, so only the session tells.
    int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    const KeptFiles kept;
    const std::string terminal = "the terminal, not a printer";
    if (refusalOf(kept, ownName) != terminal) ::_exit(13);
    if (refusalOf(kept, "/dev/tty") != terminal) ::_exit(14);
    if (refusalOf(kept, otherName) != "") ::_exit(15);
    if (refusalOf(kept, ownName, false) != "") ::_exit(16);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tk
