#include "destinations/file_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/signals.h"
#include "printer/blocking_sink.h"
#include "printer/printer_stream.h"
#include "printer/printer_waiter.h"
#include "testing/failure_of.h"
#include "testing/stalled_pipe.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

class FileSinkTest : public TempFolderTest {
 protected:
  // As the program does from its start: a reader that goes away is a
  // write error.
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
};

void printout(FileSink& sink, const std::string& bytes) {
  blockingOpen(sink, "Rules sheet");
  blockingWrite(sink, bytes.data(), bytes.size());
  blockingClose(sink);
}

TEST_F(FileSinkTest, AppendsAndNeverTruncates) {
  spit(path("out.txt"), "earlier printout\n");
  FileSink sink(path("out.txt"));
  printout(sink, "one\r\n");
  // The length is given because the bytes hold a NUL: three letters, NUL, 0xFF and a form feed
  // make 6.
  printout(sink, std::string("two\0\xFF\f", 6));
  EXPECT_EQ(slurp(path("out.txt")), "earlier printout\none\r\n" + std::string("two\0\xFF\f", 6));
}

// A regular file takes blocks that end on aligned places in the file (a
// whole number of kBlockAlignment from its start, whatever it held before);
// a write that reaches no such place, the last of a printout, goes whole.
TEST_F(FileSinkTest, ARegularFileTakesBlocksToAlignedPlaces) {
  constexpr std::size_t kAlign = FileSink::kBlockAlignment;
  struct Case {
    std::size_t before;  // bytes in the file before the printout
    std::vector<std::size_t> writes;
    std::vector<std::size_t> taken;
  };
  const Case cases[] = {
      {0, {3 * kAlign + 5, 5}, {3 * kAlign, 5}},
      {1000, {2 * kAlign, kAlign - 1000}, {2 * kAlign - 1000, kAlign - 1000}},
      {1000, {kAlign - 1001, kAlign - 1000}, {kAlign - 1001, 1}},
      {1000, {kAlign - 1000, 7}, {kAlign - 1000, 7}},  // to the place exactly
      {kAlign, {kAlign + 1}, {kAlign}},
      {17, {10, 20}, {10, 20}},  // a short printout, whole
  };
  for (const Case& c : cases) {
    spit(path("out.txt"), std::string(c.before, 'e'));
    FileSink sink(path("out.txt"));
    blockingOpen(sink, "Rules sheet");
    std::string sent;
    for (std::size_t k = 0; k < c.writes.size(); ++k) {
      const std::string bytes(c.writes[k], static_cast<char>('a' + k));
      EXPECT_EQ(sink.writeSome(bytes.data(), bytes.size()), c.taken[k]) << c.before << " " << k;
      sent += bytes.substr(0, c.taken[k]);
    }
    blockingClose(sink);
    EXPECT_TRUE(slurp(path("out.txt")) == std::string(c.before, 'e') + sent) << c.before;
  }
}

// A printout into a file through the printer stream: whole blocks to aligned
// places, then its last bytes at its end, all without a wait.
TEST_F(FileSinkTest, APrintoutEndsWithoutWaitingForItsLastBlock) {
  struct CountingWaiter : PrinterWaiter {
    bool wait(const WaitSet&, Keys) override {
      ++waits;
      return true;
    }
    int waits = 0;
  } waiter;
  spit(path("out.txt"), "earlier\n");
  FileSink sink(path("out.txt"));
  PrinterStream stream(sink, &waiter);
  stream.setLineWidth(0);
  std::string text;
  for (int n = 0; text.size() < 2 * PrinterStream::kLargeBufferSize + 300000; ++n)
    text += std::to_string(n) + " ";
  stream.begin("Rules sheet");
  stream.text(text);
  stream.end();
  EXPECT_EQ(waiter.waits, 0);
  EXPECT_TRUE(slurp(path("out.txt")) == "earlier\n" + text);
}

// Standard output and what is no regular file take every write whole.
TEST_F(FileSinkTest, OtherPathsTakeWritesWhole) {
  constexpr std::size_t kSize = FileSink::kBlockAlignment + 3;
  const std::string bytes(kSize, 'x');
  FileSink null("/dev/null");
  blockingOpen(null, "Rules sheet");
  EXPECT_EQ(null.writeSome(bytes.data(), bytes.size()), kSize);
  blockingClose(null);
}

TEST_F(FileSinkTest, CreatesAMissingFile) {
  FileSink sink(path("new.txt"));
  printout(sink, "text");
  EXPECT_EQ(slurp(path("new.txt")), "text");
  EXPECT_FALSE(sink.traits().cp437);
}

TEST_F(FileSinkTest, OpenFailures) {
  spit(path("plain"), "x");
  std::filesystem::create_symlink(path("missing/out.txt"), path("dangling"));
  std::filesystem::create_symlink(path("missing"), path("gone"));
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
  for (const auto& [target, code] : cases) {
    FileSink sink(target);
    EXPECT_TRUE(failsWith([&] { blockingOpen(sink, "Rules sheet"); }, code, Location::kPrinterOpen))
        << target;
  }
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(FileSinkTest, FullDeviceFailsTheWrite) {
  FileSink sink("/dev/full");
  blockingOpen(sink, "Rules sheet");
  EXPECT_TRUE(failsWith([&] { blockingWrite(sink, "abc", 3); }, ErrorCode::kDiskFull,
                        Location::kPrinterWrite));
  sink.abandon();
  EXPECT_FALSE(sink.traits().cp437);
}

TEST_F(FileSinkTest, ReadOnlyFileIsRefused) {
  spit(path("locked.txt"), "kept");
  ASSERT_EQ(::chmod(path("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Root may write anything, so the attempt runs as an ordinary user.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
    FileSink sink(path("locked.txt"));
    auto failure = failureOf([&] { blockingOpen(sink, "Rules sheet"); });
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

TEST_F(FileSinkTest, FifoIsWaitedOnForItsReaderThenWrittenWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  FileSink sink(path("fifo"));
  EXPECT_FALSE(sink.tryOpen("Rules sheet", 0));  // no reader: the open does not hang
  EXPECT_TRUE(sink.traits().mayStall);
  EXPECT_GT(sink.waitSet().retryMs, 0);
  ASSERT_NE(sink.waitSet().waitingFor, nullptr);  // told in batch mode
  EXPECT_EQ(std::string(sink.waitSet().waitingFor), "a reader of the FIFO " + path("fifo"));
  EXPECT_FALSE(sink.tryOpen("Rules sheet", 0));

  int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(sink.tryOpen("Rules sheet", 0));
  const std::string big(1 << 20, 'x');
  std::size_t sent = fillStalledPipe(sink, big);
  EXPECT_EQ(sink.waitSet().count, 1);
  ASSERT_NE(sink.waitSet().waitingFor, nullptr);
  EXPECT_EQ(std::string(sink.waitSet().waitingFor), path("fifo") + " to take the printout");
  char got[8192];
  EXPECT_EQ(::read(reader, got, sizeof got), static_cast<ssize_t>(sent));
  EXPECT_GT(sink.writeSome(big.data(), big.size()), 0u);
  // The reader goes away: printer trouble, not a hang or a signal.
  ::close(reader);
  EXPECT_TRUE(failsWith([&] { sink.writeSome(big.data(), big.size()); }, ErrorCode::kDeviceFault,
                        Location::kPrinterWrite));
  sink.abandon();
}

TEST_F(FileSinkTest, SecondPrintoutIntoAFileWaitsForTheFirst) {
  FileSink first(path("out.txt"));
  FileSink second(path("out.txt"));
  ASSERT_TRUE(first.tryOpen("Rules sheet", 0));
  EXPECT_FALSE(first.traits().mayStall);
  blockingWrite(first, "first ", 6);
  EXPECT_FALSE(second.tryOpen("Rules sheet", 0));
  EXPECT_GT(second.waitSet().retryMs, 0);
  ASSERT_NE(second.waitSet().waitingFor, nullptr);
  EXPECT_EQ(std::string(second.waitSet().waitingFor),
            "another printout into " + path("out.txt") + " to end");
  blockingWrite(first, "whole\n", 6);
  ASSERT_TRUE(first.tryClose());
  ASSERT_TRUE(second.tryOpen("Rules sheet", 0));
  blockingWrite(second, "second\n", 7);
  blockingClose(second);
  EXPECT_EQ(slurp(path("out.txt")), "first whole\nsecond\n");
}

TEST_F(FileSinkTest, FileSizeLimitIsAFullDisk) {
  // In a child of its own, where the limit and the program's signal
  // handling cannot reach the other tests.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installSignalHandlers();
    struct rlimit limit = {1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    FileSink sink(path("limited.txt"));
    blockingOpen(sink, "Rules sheet");
    const std::string bytes(4000, 'x');
    auto failure = failureOf([&] { blockingWrite(sink, bytes.data(), bytes.size()); });
    bool full = failure && failure->code == ErrorCode::kDiskFull &&
                failure->location == Location::kPrinterWrite;
    ::_exit(full ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(path("limited.txt")).size(), 1000u);
}

// Every route from a printer file into a data file of the data folder is
// refused at the open, on what was opened, and every data file stays as
// it was: the sheet printed, another data file, a link, a hard link, a
// path through another folder, and standard output appended to a sheet.
TEST_F(FileSinkTest, NoRouteLeadsIntoADataFile) {
  std::filesystem::create_directory(path("data"));
  std::filesystem::create_directory(path("elsewhere"));
  for (const char* name : kDataFileNames) spit(path("data/") + name, std::string(name) + " bytes");
  std::filesystem::create_symlink("../data/TKSUPT1", path("elsewhere/r.txt"));
  std::filesystem::create_symlink("r.txt", path("elsewhere/twice.txt"));
  ASSERT_EQ(::link(path("data/CATALOG").c_str(), path("elsewhere/hard.txt").c_str()), 0);
  const KeptFiles kept(path("data"));
  const std::pair<std::string, std::string> routes[] = {
      {path("data/TKSUPT1"), "TKSUPT1"},           {path("data/TKSUPT2"), "TKSUPT2"},
      {path("data/INSTRUCT.DOC"), "INSTRUCT.DOC"}, {path("elsewhere/../data/TKSUPT4"), "TKSUPT4"},
      {path("elsewhere/r.txt"), "TKSUPT1"},        {path("elsewhere/twice.txt"), "TKSUPT1"},
      {path("elsewhere/hard.txt"), "CATALOG"},
  };
  for (const auto& [route, name] : routes) {
    FileSink sink(route, kept);
    auto failure = failureOf([&] { blockingOpen(sink, "Rules sheet"); });
    ASSERT_TRUE(failure) << route;
    EXPECT_EQ(failure->code, ErrorCode::kBadFileMode) << route;
    EXPECT_EQ(failure->location, Location::kPrinterOpen) << route;
    EXPECT_EQ(failure->detail, route + " is " + name + ", one of the program's data files");
  }
  // Standard output appended to a sheet, as `--printer - >> TKSUPT3`.
  int sheet = ::open(path("data/TKSUPT3").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(sheet, 0);
  int saved = ::dup(STDOUT_FILENO);
  ::fflush(stdout);
  ::dup2(sheet, STDOUT_FILENO);
  auto standard = FileSink::standardOutput(kept);
  auto failure = failureOf([&] { blockingOpen(*standard, "Rules sheet"); });
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(sheet);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ErrorCode::kBadFileMode);
  EXPECT_EQ(failure->detail, "standard output is TKSUPT3, one of the program's data files");
  for (const char* name : kDataFileNames) {
    EXPECT_EQ(slurp(path("data/") + name), std::string(name) + " bytes") << name;
  }
  // A copy of a sheet, and the same names in another folder, are files.
  spit(path("elsewhere/TKSUPT1"), "TKSUPT1 bytes");
  FileSink copy(path("elsewhere/TKSUPT1"), kept);
  printout(copy, "printout");
  EXPECT_EQ(slurp(path("elsewhere/TKSUPT1")), "TKSUPT1 bytesprintout");
}

TEST_F(FileSinkTest, OnlyPrinterDevicesTakeCodePage437) {
  EXPECT_TRUE(FileSink("/dev/zero").traits().cp437);  // a character device
  EXPECT_FALSE(FileSink("/dev/null").traits().cp437);
  EXPECT_FALSE(FileSink(dir).traits().cp437);
  EXPECT_FALSE(FileSink(path("absent")).traits().cp437);
}

}  // namespace
}  // namespace tk
