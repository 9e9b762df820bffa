// The cases every user of the replaced file (base/replaced_file.h) must
// meet, as a typed test: each user instantiates it with a writer, a type
// with
//   static bool write(const std::string& path, const std::string& bytes,
//                     bool unnamedWhileWritten);
// that writes `bytes` as one complete file in `path`'s place and gives
// true when it is there, false when it was refused or failed, and
//   static bool begin(const std::string& path, bool unnamedWhileWritten);
// that only starts the file and drops it: false when it is refused at
// the start, before any byte.
#ifndef THORNKEEPER_TESTING_REPLACED_FILE_TABLE_H_
#define THORNKEEPER_TESTING_REPLACED_FILE_TABLE_H_

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_size_limit.h"
#include "testing/temp_folder.h"

namespace tk {

// What a writer puts into the FIFO at `path`, read without blocking until it
// has closed its end (5 s at the most, so a writer that never comes fails
// the test instead of holding it).
inline std::string readFifoUntilClosed(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  std::string read;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
    char piece[4096];
    ssize_t got = ::read(fd, piece, sizeof piece);
    if (got > 0) read.append(piece, static_cast<std::size_t>(got));
    if (got == 0 && !read.empty()) break;  // the writer has closed it
    if (got <= 0) ::usleep(1000);
  }
  if (fd >= 0) ::close(fd);
  return read;
}

template <typename Writer>
class ReplacedFileTable : public TempFolderTest {
 protected:
  std::vector<std::string> entries(const std::string& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? dir : folder)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  // Runs `attempt` as the user nobody where the tests run as root, for
  // whom nothing is protected; gives what it gave.
  template <typename Attempt>
  static bool asNobody(Attempt attempt) {
    if (::geteuid() != 0) return attempt();
    pid_t child = ::fork();
    if (child == 0) {
      const gid_t nogroup = 65534;
      bool dropped = ::setgroups(1, &nogroup) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(!dropped ? 2 : attempt() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TYPED_TEST_SUITE_P(ReplacedFileTable);

// Through links, however many and wherever they point from, the file the
// last one names is replaced and every link stays; a link to nothing gets
// the file it names.
TYPED_TEST_P(ReplacedFileTable, LinksLeadToTheFileReplaced) {
  std::filesystem::create_directories(this->path("real"));
  std::filesystem::create_directories(this->path("via"));
  spit(this->path("real/sheet"), "old");
  spit(this->path("real/final"), "old");
  std::filesystem::create_symlink("real/sheet", this->path("link"));
  std::filesystem::create_symlink("real/later", this->path("dangling"));
  // Two links, the second relative to its own folder.
  std::filesystem::create_symlink("via/second", this->path("first"));
  std::filesystem::create_symlink("../real/final", this->path("via/second"));
  const std::pair<const char*, const char*> cases[] = {
      {"link", "real/sheet"}, {"dangling", "real/later"}, {"first", "real/final"}};
  for (bool unnamed : {true, false}) {
    for (const auto& [link, named] : cases) {
      std::string bytes = std::string("through ") + link + (unnamed ? " unnamed" : " named");
      ASSERT_TRUE(TypeParam::write(this->path(link), bytes, unnamed)) << link;
      EXPECT_TRUE(std::filesystem::is_symlink(this->path(link))) << link;
      EXPECT_EQ(slurp(this->path(named)), bytes) << link;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(this->path("via/second")));
    EXPECT_EQ(this->entries(),
              (std::vector<std::string>{"dangling", "first", "link", "real", "via"}));
    EXPECT_EQ(this->entries(this->path("real")),
              (std::vector<std::string>{"final", "later", "sheet"}));
  }
}

// The new file takes the old one's permission bits and, where the user may
// give them, its owner and group; other names of the old file (hard links)
// keep the old bytes, as after an editor's save.
TYPED_TEST_P(ReplacedFileTable, AReplacedFileKeepsModeOwnerAndOtherNames) {
  for (bool unnamed : {true, false}) {
    std::filesystem::remove(this->path("other"));
    spit(this->path("sheet"), "old");
    ASSERT_EQ(::chmod(this->path("sheet").c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(this->path("sheet").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::link(this->path("sheet").c_str(), this->path("other").c_str()), 0);
    ASSERT_TRUE(TypeParam::write(this->path("sheet"), "new", unnamed));
    struct stat st {};
    ASSERT_EQ(::stat(this->path("sheet").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << unnamed;
    EXPECT_EQ(st.st_nlink, 1u) << unnamed;
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u) << unnamed;
    }
    EXPECT_EQ(slurp(this->path("sheet")), "new");
    EXPECT_EQ(slurp(this->path("other")), "old");
    EXPECT_EQ(this->entries(), (std::vector<std::string>{"other", "sheet"}));
  }
}

// A new file gets the mode that the umask gives, named or not while it is
// written (a private temporary file would otherwise stay 0600).
TYPED_TEST_P(ReplacedFileTable, ANewFileGetsTheModeOfTheUmask) {
  const mode_t before = ::umask(022);
  for (bool unnamed : {true, false}) {
    std::string name = unnamed ? "unnamed" : "named";
    bool written = TypeParam::write(this->path(name), "new", unnamed);
    EXPECT_TRUE(written) << name;
    EXPECT_EQ(this->modeOf(this->path(name)), 0644u) << name;
  }
  ::umask(before);
  EXPECT_EQ(this->entries(), (std::vector<std::string>{"named", "unnamed"}));
}

// A FIFO (like a device, which is not tried here: a mistake would replace
// one of the machine's) is written into, not replaced by a file. It is read
// here while the file is written on a thread, with a deadline, so that
// bytes that never come fail the test instead of holding it.
TYPED_TEST_P(ReplacedFileTable, AFifoIsWrittenInto) {
  ASSERT_EQ(::mkfifo(this->path("printer").c_str(), 0600), 0);
  const std::string bytes(200 * 1024 + 5, 'p');
  bool written = false;
  std::thread writer([&] { written = TypeParam::write(this->path("printer"), bytes, true); });
  std::string read = readFifoUntilClosed(this->path("printer"));
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(read == bytes) << read.size() << " bytes read";
  struct stat st {};
  ASSERT_EQ(::lstat(this->path("printer").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(this->entries(), std::vector<std::string>{"printer"});
}

// A folder that may not be written, a file that may not be written, and
// another user's file in a sticky folder (such as /tmp): refused, and kept.
TYPED_TEST_P(ReplacedFileTable, ProtectedPlacesAreRefusedAndKept) {
  ASSERT_EQ(::chmod(this->dir.c_str(), 0755), 0);
  std::filesystem::create_directory(this->path("locked"));
  std::filesystem::create_directory(this->path("shared"));
  spit(this->path("kept"), "kept");
  spit(this->path("locked/inside"), "inside");
  spit(this->path("shared/theirs"), "theirs");
  ASSERT_EQ(::chmod(this->path("kept").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(this->path("locked").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(this->path("shared").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(this->path("shared/theirs").c_str(), 0666), 0);
  std::vector<std::string> refused = {"locked/new", "locked/inside", "kept"};
  // Only root can give a file to another user here.
  if (::geteuid() == 0) refused.push_back("shared/theirs");
  // Refused at the start, before any byte is made for nothing.
  for (bool unnamed : {true, false}) {
    for (const std::string& name : refused) {
      const std::string target = this->path(name);
      EXPECT_FALSE(this->asNobody([&] { return TypeParam::begin(target, unnamed); })) << name;
      EXPECT_FALSE(this->asNobody([&] { return TypeParam::write(target, "new", unnamed); }))
          << name;
    }
  }
  EXPECT_EQ(slurp(this->path("kept")), "kept");
  EXPECT_EQ(slurp(this->path("locked/inside")), "inside");
  EXPECT_EQ(slurp(this->path("shared/theirs")), "theirs");
  EXPECT_EQ(this->entries(this->path("locked")), std::vector<std::string>{"inside"});
  EXPECT_EQ(this->entries(this->path("shared")), std::vector<std::string>{"theirs"});
  // One's own file in the sticky folder may be replaced.
  const std::string mine = this->path("shared/mine");
  EXPECT_TRUE(this->asNobody([&] { return TypeParam::write(mine, "mine", true); }));
}

// The longest name a folder takes still fits the names used beside it;
// a longer one is refused.
TYPED_TEST_P(ReplacedFileTable, TheLongestNameFitsAndALongerOneIsRefused) {
  for (bool unnamed : {true, false}) {
    const std::string longest = this->path(std::string(255, 'n'));
    spit(longest, "old");
    ASSERT_TRUE(TypeParam::write(longest, "new", unnamed)) << unnamed;
    EXPECT_EQ(slurp(longest), "new");
    EXPECT_FALSE(TypeParam::write(this->path(std::string(256, 'n')), "new", unnamed));
    EXPECT_EQ(this->entries().size(), 1u);
  }
}

// A write that fails part way (a file-size limit, as a full disk) leaves
// the old file as it was and nothing beside it.
TYPED_TEST_P(ReplacedFileTable, AFailedWriteLeavesTheOldFileAndNothingElse) {
  for (bool unnamed : {true, false}) {
    spit(this->path("sheet"), "old");
    FileSizeLimit limit(100'000);
    ASSERT_TRUE(limit.set());
    bool written = TypeParam::write(this->path("sheet"), std::string(500'000, 'x'), unnamed);
    limit.lift();
    EXPECT_FALSE(written) << unnamed;
    EXPECT_EQ(slurp(this->path("sheet")), "old");
    EXPECT_EQ(this->entries(), std::vector<std::string>{"sheet"});
  }
}

// Without /proc (a container that mounts none), where an unnamed file
// could be named only with a privilege, the file is named while written
// and still put in place. In a child with a mount namespace of its own and
// an empty /proc, as the user nobody.
TYPED_TEST_P(ReplacedFileTable, WithoutProcTheFileStillTakesItsPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace of its own";
  ASSERT_EQ(::chmod(this->dir.c_str(), 0777), 0);
  spit(this->path("sheet"), "old");
  ASSERT_EQ(::chmod(this->path("sheet").c_str(), 0666), 0);
  const std::string target = this->path("sheet");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      ::_exit(3);
    }
    if (::access("/proc/self/fd", F_OK) == 0) ::_exit(4);
    const gid_t nogroup = 65534;
    if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(TypeParam::write(target, "new", true) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not nobody, 3: no mount namespace, 4: /proc stayed";
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(this->entries(), std::vector<std::string>{"sheet"});
}

REGISTER_TYPED_TEST_SUITE_P(ReplacedFileTable, LinksLeadToTheFileReplaced,
                            AReplacedFileKeepsModeOwnerAndOtherNames, ANewFileGetsTheModeOfTheUmask,
                            AFifoIsWrittenInto, ProtectedPlacesAreRefusedAndKept,
                            TheLongestNameFitsAndALongerOneIsRefused,
                            AFailedWriteLeavesTheOldFileAndNothingElse,
                            WithoutProcTheFileStillTakesItsPlace);

}  // namespace tk

#endif  // THORNKEEPER_TESTING_REPLACED_FILE_TABLE_H_
