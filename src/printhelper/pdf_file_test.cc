#include "printhelper/pdf_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/failure_of.h"
#include "testing/file_size_limit.h"
#include "testing/replaced_file_table.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

class PdfFileTest : public TempFolderTest {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
};

bool append(PdfFile& file, const std::string& bytes) {
  return file.append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST_F(PdfFileTest, NoNameUntilCompleteThenTheFinalOne) {
  PdfFile file(path("sheet.pdf"));
  file.create();
  // More than a buffer's worth, so some of it has reached the disk.
  std::string bytes(3 * PdfFile::kBufferSize + 17, 'x');
  ASSERT_TRUE(append(file, bytes));
  EXPECT_EQ(entries(), std::vector<std::string>{});
  file.commit();
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
  EXPECT_EQ(slurp(path("sheet.pdf")), bytes);
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path("sheet.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PdfFileTest, ReplacesTheOldFileOnlyWhenComplete) {
  put("sheet.pdf", "old");
  PdfFile file(path("sheet.pdf"));
  file.create();
  ASSERT_TRUE(append(file, "first"));
  file.discard();
  EXPECT_EQ(slurp(path("sheet.pdf")), "old");
  file.create();
  ASSERT_TRUE(append(file, "second"));
  EXPECT_EQ(slurp(path("sheet.pdf")), "old");
  file.commit();
  EXPECT_EQ(slurp(path("sheet.pdf")), "second");
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
  {
    PdfFile dropped(path("sheet.pdf"));
    dropped.create();
    append(dropped, "third");
  }  // dropped without a commit
  EXPECT_EQ(slurp(path("sheet.pdf")), "second");
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
}

// Where the file system has no unnamed files: a hidden name beside the
// final one while it is written, gone after a commit or a discard.
TEST_F(PdfFileTest, NamedWhileWrittenWhereUnnamedFilesAreMissing) {
  put("sheet.pdf", "old");
  PdfFile file(path("sheet.pdf"), false);
  file.create();
  ASSERT_TRUE(append(file, "first"));
  std::vector<std::string> during = entries();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].rfind(".sheet.pdf.", 0), 0u) << during[0];
  file.discard();
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
  EXPECT_EQ(slurp(path("sheet.pdf")), "old");
  file.create();
  ASSERT_TRUE(append(file, "second"));
  file.commit();
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
  EXPECT_EQ(slurp(path("sheet.pdf")), "second");
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path("sheet.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PdfFileTest, CreateFailures) {
  put("plain", "x");
  std::filesystem::create_directory(path("folder.pdf"));
  const std::pair<std::string, ErrorCode> cases[] = {
      {path("missing/sheet.pdf"), ErrorCode::kPathNotFound},
      {path("plain/sheet.pdf"), ErrorCode::kPathNotFound},
      {path("folder.pdf"), ErrorCode::kBadFileMode},
  };
  for (const auto& [target, code] : cases) {
    PdfFile file(target);
    auto failure = failureOf([&] { file.create(); });
    ASSERT_TRUE(failure) << target;
    EXPECT_EQ(failure->code, code) << target;
    EXPECT_EQ(failure->location, Location::kPrinterOpen) << target;
    EXPECT_NE(failure->detail.find(target), std::string::npos) << failure->detail;
    // A folder missing on the way, or a file where it should be, is said
    // in words.
    if (code == ErrorCode::kPathNotFound) {
      EXPECT_EQ(failure->detail, target + ": no such folder");
    }
  }
}

// What `create` throws for `target`, as a number: 0 for nothing, else the
// error code. Run as the user nobody where the tests run as root, for whom
// nothing is protected; the answer comes back as the exit status.
int createFailureCode(const std::string& target) {
  auto attempt = [&] {
    PdfFile file(target);
    auto failure = failureOf([&] { file.create(); });
    return failure ? static_cast<int>(failure->code) : 0;
  };
  if (::geteuid() != 0) return attempt();
  pid_t child = ::fork();
  if (child == 0) {
    const gid_t nogroup = 65534;
    bool dropped = ::setgroups(1, &nogroup) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(dropped ? attempt() : 255);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST_F(PdfFileTest, ProtectedFolderAndFileAreRefused) {
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  std::filesystem::create_directory(path("locked"));
  put("kept.pdf", "kept");
  ASSERT_EQ(::chmod(path("kept.pdf").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(path("locked").c_str(), 0555), 0);
  for (const std::string& target : {path("locked/sheet.pdf"), path("kept.pdf")}) {
    EXPECT_EQ(createFailureCode(target), static_cast<int>(ErrorCode::kPermissionDenied)) << target;
  }
  EXPECT_EQ(slurp(path("kept.pdf")), "kept");
  if (::geteuid() == 0) return;
  PdfFile file(path("kept.pdf"));
  auto failure = failureOf([&] { file.create(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->detail, path("kept.pdf") + ": Permission denied");
}

// In a sticky folder such as /tmp a file of another user may be written but
// not replaced: refused before any page, not at the end.
TEST_F(PdfFileTest, AnotherUsersFileInAStickyFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own a file as another user";
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  std::filesystem::create_directory(path("shared"));
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  put("shared/theirs.pdf", "theirs");
  ASSERT_EQ(::chmod(path("shared/theirs.pdf").c_str(), 0666), 0);
  EXPECT_EQ(createFailureCode(path("shared/theirs.pdf")),
            static_cast<int>(ErrorCode::kPermissionDenied));
  EXPECT_EQ(createFailureCode(path("shared/mine.pdf")), 0);
  EXPECT_EQ(slurp(path("shared/theirs.pdf")), "theirs");
}

TEST_F(PdfFileTest, ANameTooLongForTheFolderIsRefusedAtCreate) {
  std::string target = path(std::string(300, 'n') + ".pdf");
  PdfFile file(target);
  auto failure = failureOf([&] { file.create(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ErrorCode::kPathNotFound);
  EXPECT_EQ(failure->location, Location::kPrinterOpen);
  EXPECT_EQ(failure->detail, target + ": File name too long");
  // The longest name the folder takes still fits the names used beside it.
  PdfFile longest(path(std::string(251, 'n') + ".pdf"));
  put(std::string(251, 'n') + ".pdf", "old");
  longest.create();
  ASSERT_TRUE(append(longest, "new"));
  longest.commit();
  EXPECT_EQ(slurp(path(std::string(251, 'n') + ".pdf")), "new");
  EXPECT_EQ(entries().size(), 1u);
}

// Through a link the file it names is replaced and the link stays; a link
// to nothing gets the file it names.
TEST_F(PdfFileTest, LinksAreWrittenThrough) {
  std::filesystem::create_directory(path("real"));
  put("real/sheet.pdf", "old");
  std::filesystem::create_symlink("real/sheet.pdf", path("link.pdf"));
  std::filesystem::create_symlink("real/later.pdf", path("dangling.pdf"));
  for (const auto& [link, named] :
       {std::pair{"link.pdf", "real/sheet.pdf"}, std::pair{"dangling.pdf", "real/later.pdf"}}) {
    PdfFile file(path(link));
    file.create();
    ASSERT_TRUE(append(file, std::string("through ") + link));
    file.commit();
    EXPECT_TRUE(std::filesystem::is_symlink(path(link))) << link;
    EXPECT_EQ(slurp(path(named)), std::string("through ") + link);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"dangling.pdf", "link.pdf", "real"}));
}

// The new file takes the old one's permission bits; other names of the old
// file (hard links) keep the old document, as after an editor's save.
TEST_F(PdfFileTest, AReplacedFileKeepsItsModeAndOtherNamesKeepTheOld) {
  for (bool unnamed : {true, false}) {
    put("sheet.pdf", "old");
    std::filesystem::remove(path("other.pdf"));
    ASSERT_EQ(::chmod(path("sheet.pdf").c_str(), 0600), 0);
    ASSERT_EQ(::link(path("sheet.pdf").c_str(), path("other.pdf").c_str()), 0);
    PdfFile file(path("sheet.pdf"), unnamed);
    file.create();
    ASSERT_TRUE(append(file, "new"));
    file.commit();
    struct stat st {};
    ASSERT_EQ(::stat(path("sheet.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << unnamed;
    EXPECT_EQ(st.st_nlink, 1u) << unnamed;
    EXPECT_EQ(slurp(path("sheet.pdf")), "new");
    EXPECT_EQ(slurp(path("other.pdf")), "old");
  }
}

// A FIFO (like a device, which is not tried here: a mistake would replace
// one of the machine's) is written into, not replaced by a file. It is
// read here while the printout is written on a thread, with a deadline, so
// that a printout that never comes fails the test instead of holding it.
TEST_F(PdfFileTest, AFifoIsWrittenInto) {
  ASSERT_EQ(::mkfifo(path("printer.pdf").c_str(), 0600), 0);
  const std::string bytes(2 * PdfFile::kBufferSize + 5, 'p');
  std::thread writer([&] {
    PdfFile file(path("printer.pdf"));
    file.create();
    append(file, bytes);
    file.commit();
  });
  std::string read = readFifoUntilClosed(path("printer.pdf"));
  writer.join();
  EXPECT_TRUE(read == bytes) << read.size() << " bytes read";
  struct stat st {};
  ASSERT_EQ(::lstat(path("printer.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(entries(), std::vector<std::string>{"printer.pdf"});
}

// A file-size limit (ulimit -f) fails the write, with the signal it sends
// ignored as the program ignores it; nothing is left behind.
TEST_F(PdfFileTest, FileSizeLimitFailsTheCommitAndLeavesNothing) {
  put("sheet.pdf", "old");
  FileSizeLimit limit(100'000);
  ASSERT_TRUE(limit.set());
  PdfFile file(path("sheet.pdf"));
  file.create();
  std::string chunk(50'000, 'x');
  bool taken = true;
  for (int i = 0; i < 10 && taken; ++i) taken = append(file, chunk);
  auto failure = failureOf([&] { file.commit(); });
  limit.lift();
  EXPECT_FALSE(taken);
  EXPECT_EQ(file.error(), EFBIG);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ErrorCode::kDiskFull);
  EXPECT_EQ(failure->location, Location::kPrinterClose);
  EXPECT_EQ(failure->detail, path("sheet.pdf") + ": File too large");
  EXPECT_EQ(slurp(path("sheet.pdf")), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
}

// A PDF never takes the place of a data file of the program, under any
// name: refused before any page, the data files as they were.
TEST_F(PdfFileTest, ADataFileIsNeverReplaced) {
  std::filesystem::create_directory(path("data"));
  for (const char* name : kDataFileNames) put(std::string("data/") + name, name);
  std::filesystem::create_symlink("data/TKSUPT1", path("r.pdf"));
  std::filesystem::create_symlink("r.pdf", path("twice.pdf"));
  ASSERT_EQ(::link(path("data/CATALOG").c_str(), path("hard.pdf").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {path("r.pdf"), "TKSUPT1"},
      {path("twice.pdf"), "TKSUPT1"},
      {path("hard.pdf"), "CATALOG"},
      {path("data/TKSUPT4"), "TKSUPT4"},
  };
  for (bool unnamed : {true, false}) {
    for (const auto& [target, name] : cases) {
      PdfFile file(target, unnamed, KeptFiles(path("data")));
      auto failure = failureOf([&] { file.create(); });
      ASSERT_TRUE(failure) << target;
      EXPECT_EQ(failure->code, ErrorCode::kBadFileMode);
      EXPECT_EQ(failure->location, Location::kPrinterOpen);
      EXPECT_EQ(failure->detail, target + " is " + name + ", one of the program's data files");
    }
  }
  for (const char* name : kDataFileNames) EXPECT_EQ(slurp(path("data/") + name), name);
  EXPECT_EQ(entries(), (std::vector<std::string>{"data", "hard.pdf", "r.pdf", "twice.pdf"}));
}

// A data file that comes to stand at the name while the document is made
// is not replaced either.
TEST_F(PdfFileTest, ADataFileMovedToTheNameMeanwhileIsNotReplaced) {
  std::filesystem::create_directory(path("data"));
  put("data/TKSUPT2", "sheet");
  PdfFile file(path("data/r.pdf"), true, KeptFiles(path("data")));
  file.create();
  ASSERT_TRUE(append(file, "%PDF-"));
  ASSERT_EQ(::link(path("data/TKSUPT2").c_str(), path("data/r.pdf").c_str()), 0);
  EXPECT_TRUE(failsWith([&] { file.commit(); }, ErrorCode::kBadFileMode, Location::kPrinterClose));
  EXPECT_EQ(slurp(path("data/r.pdf")), "sheet");
  EXPECT_EQ(slurp(path("data/TKSUPT2")), "sheet");
}

// A link on the way to the folder, turned to the data folder while the
// document is made, leads nowhere else: the file goes into the folder the
// name led to at the start.
TEST_F(PdfFileTest, AFolderLinkTurnedMeanwhileLeadsNowhereElse) {
  std::filesystem::create_directory(path("data"));
  std::filesystem::create_directory(path("harmless"));
  put("data/TKSUPT1", "sheet");
  std::filesystem::create_symlink("harmless", path("way"));
  std::filesystem::create_symlink("way/TKSUPT1", path("r.pdf"));
  for (bool unnamed : {true, false}) {
    std::filesystem::remove(path("harmless/TKSUPT1"));
    std::filesystem::remove(path("way"));
    std::filesystem::create_symlink("harmless", path("way"));
    PdfFile file(path("r.pdf"), unnamed, KeptFiles(path("data")));
    file.create();
    ASSERT_TRUE(append(file, "%PDF-"));
    std::filesystem::remove(path("way"));
    std::filesystem::create_symlink("data", path("way"));
    file.commit();
    EXPECT_EQ(slurp(path("data/TKSUPT1")), "sheet") << unnamed;
    EXPECT_EQ(slurp(path("harmless/TKSUPT1")), "%PDF-") << unnamed;
    EXPECT_EQ(entries(), (std::vector<std::string>{"data", "harmless", "r.pdf", "way"}));
  }
}

TEST_F(PdfFileTest, RelativeNameInTheCurrentFolder) {
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  PdfFile file("sheet.pdf");
  file.create();
  append(file, "here");
  file.commit();
  std::filesystem::current_path(before);
  EXPECT_EQ(slurp(path("sheet.pdf")), "here");
}

struct PdfFileWriter {
  static bool write(const std::string& path, const std::string& bytes, bool unnamed) {
    PdfFile file(path, unnamed);
    return !failureOf([&] {
      file.create();
      file.append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      file.commit();
    });
  }
  static bool begin(const std::string& path, bool unnamed) {
    PdfFile file(path, unnamed);
    return !failureOf([&] { file.create(); });
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(PdfFile, ReplacedFileTable, PdfFileWriter);

}  // namespace
}  // namespace tk
