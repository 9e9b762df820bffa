/*
 * Tests that a PDF gets its final name only when commit() succeeds, and that a discard, a dropped
 * object or a failed write leaves the folder as it was. The tests drive create, append and commit
 * on real files in a temporary folder, then compare its entries and bytes with what they expect.
 * One test turns unnamed files off to reach the fallback with a hidden name.
 */
#include "printer/pdf_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/failure_of.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

class PdfFileTest : public TempFolderTest {
 protected:
  // Sorted because directory_iterator gives no fixed order. Hidden names are listed too, so a
  // leftover shows up.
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
  // Nothing shows because the data sits in an unnamed file. This needs a file system with
  // O_TMPFILE, as the fallback would show a hidden name.
  EXPECT_EQ(entries(), std::vector<std::string>{});
  file.commit();
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
  EXPECT_EQ(slurp(path("sheet.pdf")), bytes);
  // The mask can be read with umask only by setting it, so it is put back at once. With a mask of
  // 022 the file must have mode 0644.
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
  // The dot sorts before the s of sheet.pdf, so the hidden name comes first; rfind from position 0
  // matches only at the start.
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
  // mkostemp makes the file with mode 0600, so this fails unless createNamed widens it.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PdfFileTest, CreateFailures) {
  put("plain", "x");
  std::filesystem::create_directory(path("folder.pdf"));
  // The second case has a plain file as its folder, and the third a folder as its target, which
  // create() reports as EISDIR.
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
  }
}

TEST_F(PdfFileTest, ProtectedFolderAndFileAreRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "nothing is protected from root";
  std::filesystem::create_directory(path("locked"));
  put("kept.pdf", "kept");
  ASSERT_EQ(::chmod(path("kept.pdf").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(path("locked").c_str(), 0555), 0);
  // The two are refused at different steps: the locked folder when a file is opened in it,
  // kept.pdf by the access check, since its folder would allow a rename over it.
  for (const std::string& target : {path("locked/sheet.pdf"), path("kept.pdf")}) {
    PdfFile file(target);
    auto failure = failureOf([&] { file.create(); });
    ASSERT_TRUE(failure) << target;
    EXPECT_EQ(failure->code, ErrorCode::kPermissionDenied) << target;
    EXPECT_EQ(failure->detail, target + ": Permission denied");
  }
  EXPECT_EQ(slurp(path("kept.pdf")), "kept");
}

// A file-size limit (ulimit -f) fails the write, with the signal it sends
// ignored as the program ignores it; nothing is left behind.
TEST_F(PdfFileTest, FileSizeLimitFailsTheCommitAndLeavesNothing) {
  put("sheet.pdf", "old");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = 100'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  PdfFile file(path("sheet.pdf"));
  file.create();
  std::string chunk(50'000, 'x');
  bool taken = true;
  // The write that crosses the limit is cut short at it, the next one fails with EFBIG, and append
  // returns false.
  for (int i = 0; i < 10 && taken; ++i) taken = append(file, chunk);
  // Commit fails on the remembered error without writing again. The limit and the handler are put
  // back before the checks below, since a failed ASSERT leaves the test at once.
  auto failure = failureOf([&] { file.commit(); });
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(taken);
  // The discard inside the failed commit leaves the error in place, so it can still be read.
  EXPECT_EQ(file.error(), EFBIG);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ErrorCode::kDiskFull);
  EXPECT_EQ(failure->location, Location::kPrinterClose);
  EXPECT_EQ(failure->detail, path("sheet.pdf") + ": File too large");
  EXPECT_EQ(slurp(path("sheet.pdf")), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.pdf"});
}

TEST_F(PdfFileTest, RelativeNameInTheCurrentFolder) {
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  PdfFile file("sheet.pdf");
  file.create();
  append(file, "here");
  file.commit();
  // Put back only after the commit, which links the file by its relative name.
  std::filesystem::current_path(before);
  EXPECT_EQ(slurp(path("sheet.pdf")), "here");
}

}  // namespace
}  // namespace tk
