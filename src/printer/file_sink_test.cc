/*
 * Runs FileSink against real files, links and devices in a temporary folder, and checks both the
 * bytes that arrive and the code and location of each failure. Failures are provoked by the system
 * itself, through missing folders, link loops, /dev/full and a read-only file.
 */
#include "printer/file_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/failure.h"
#include "testing/failure_of.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

class FileSinkTest : public TempFolderTest {};

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One whole printout. The same sink can go through this repeatedly, because open() starts afresh
// and close() gives up the descriptor.
void printout(FileSink& sink, const std::string& bytes) {
  sink.open("Rules sheet");
  sink.write(bytes.data(), bytes.size());
  sink.close();
}

TEST_F(FileSinkTest, AppendsAndNeverTruncates) {
  spit(path("out.txt"), "earlier printout\n");
  FileSink sink(path("out.txt"));
  printout(sink, "one\r\n");
  // The explicit length of 6 keeps the zero byte and the two after it; without it the string would
  // end at "two".
  printout(sink, std::string("two\0\xFF\f", 6));
  EXPECT_EQ(slurp(path("out.txt")), "earlier printout\none\r\n" + std::string("two\0\xFF\f", 6));
}

TEST_F(FileSinkTest, CreatesAMissingFile) {
  FileSink sink(path("new.txt"));
  printout(sink, "text");
  EXPECT_EQ(slurp(path("new.txt")), "text");
  EXPECT_FALSE(sink.wantsCp437());
}

TEST_F(FileSinkTest, OpenFailures) {
  spit(path("plain"), "x");
  std::filesystem::create_symlink(path("missing/out.txt"), path("dangling"));
  std::filesystem::create_symlink(path("missing"), path("gone"));
  // The two links point at each other, so the system gives up resolving either of them.
  std::filesystem::create_symlink(path("loop2"), path("loop1"));
  std::filesystem::create_symlink(path("loop1"), path("loop2"));
  const std::pair<std::string, ErrorCode> cases[] = {
      {path("missing/out.txt"), ErrorCode::kPathNotFound},
      {path("missing/deeper/out.txt"), ErrorCode::kPathNotFound},
      {path("plain/out.txt"), ErrorCode::kPathNotFound},  // a file on the way
      {path("dangling"), ErrorCode::kPathNotFound},       // the folder behind a link
      {path("gone/out.txt"), ErrorCode::kPathNotFound},
      {path("loop1"), ErrorCode::kPathNotFound},  // links in a loop
      {path("loop1/out.txt"), ErrorCode::kPathNotFound},
      {dir, ErrorCode::kBadFileMode},
      {dir + "/", ErrorCode::kBadFileMode},  // a path ending in / names a folder
      {path("plain/"), ErrorCode::kBadFileMode},
      {path("new/"), ErrorCode::kBadFileMode},
  };
  // The paths ending in / are refused before the system is asked to open anything, so "new/" fails
  // alike whether or not it exists.
  for (const auto& [target, code] : cases) {
    FileSink sink(target);
    EXPECT_TRUE(failsWith([&] { sink.open("Rules sheet"); }, code, Location::kPrinterOpen))
        << target;
  }
  // O_CREAT makes only the last part of a path, so the failed attempts must not have left a folder
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(FileSinkTest, FullDeviceFailsTheWrite) {
  FileSink sink("/dev/full");
  // Opening /dev/full succeeds; only writing to it reports a full disk.
  sink.open("Rules sheet");
  EXPECT_TRUE(
      failsWith([&] { sink.write("abc", 3); }, ErrorCode::kDiskFull, Location::kPrinterWrite));
  sink.abandon();
  EXPECT_FALSE(sink.wantsCp437());
}

TEST_F(FileSinkTest, ReadOnlyFileIsRefused) {
  spit(path("locked.txt"), "kept");
  ASSERT_EQ(::chmod(path("locked.txt").c_str(), 0444), 0);
  // Lets other users pass through the folder, so that a refusal comes from the file's own mode and
  // not from the folder's.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Root may write anything, so the attempt runs as an ordinary user.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by exit status: 0 for the expected refusal, 1 if it could not change user, 2
  // for any other outcome. It leaves through _exit() so that it does not go on to run the
  // remaining tests.
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
    FileSink sink(path("locked.txt"));
    auto failure = failureOf([&] { sink.open("Rules sheet"); });
    bool refused = failure && failure->code == ErrorCode::kPermissionDenied &&
                   failure->location == Location::kPrinterOpen;
    ::_exit(refused ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "could not become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no permission failure at open";
  EXPECT_EQ(slurp(path("locked.txt")), "kept");
}

TEST_F(FileSinkTest, OnlyPrinterDevicesTakeCodePage437) {
  // Stands in for a printer: wantsCp437() asks only whether the path is a character device, apart
  // from two device names it excludes.
  EXPECT_TRUE(FileSink("/dev/zero").wantsCp437());  // a character device
  EXPECT_FALSE(FileSink("/dev/null").wantsCp437());
  EXPECT_FALSE(FileSink(dir).wantsCp437());
  EXPECT_FALSE(FileSink(path("absent")).wantsCp437());
}

}  // namespace
}  // namespace tk
