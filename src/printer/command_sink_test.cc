/*
 * Runs real shell commands through the sink and checks what they received, which environment and
 * signal setup they had, and how their failures come back. Output files can be read right after
 * close or abandon because both wait for the command to exit.
 */
#include "printer/command_sink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/failure.h"
#include "testing/failure_of.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

class CommandSinkTest : public TempFolderTest {
 protected:
  // The program ignores SIGPIPE from its start, so that a command that goes
  // away is a printer failure; the tests run the same way.
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(CommandSinkTest, CommandGetsThePrintoutOnItsInput) {
  CommandSink sink("cat >> " + path("out"));
  // The explicit length keeps the bytes after the embedded NUL, where a plain literal would be cut
  // short.
  const std::string bytes("one\r\n\x82\0\xFF\f", 9);
  for (int run = 0; run < 2; ++run) {  // one run of the command per printout
    sink.open("Rules sheet");
    sink.write(bytes.data(), bytes.size());
    sink.close();
  }
  EXPECT_EQ(slurp(path("out")), bytes + bytes);
  EXPECT_FALSE(sink.wantsCp437());
}

TEST_F(CommandSinkTest, TitleIsInTheEnvironment) {
  CommandSink sink("printf %s \"$THORNKEEPER_TITLE\" > " + path("title"));
  // The title travels as a variable's value, so the shell does not expand its quotes, dollar or
  // backquotes.
  const std::string title = "Rules \"sheet\" $HOME `x`";
  sink.open(title);
  sink.close();
  EXPECT_EQ(slurp(path("title")), title);
}

TEST_F(CommandSinkTest, CommandRunsWithTheDefaultSigpipe) {
  CommandSink sink("grep SigIgn /proc/self/status > " + path("status"));
  sink.open("Rules sheet");
  sink.close();
  std::string line = slurp(path("status"));
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  // The mask is hexadecimal with signal n at bit n - 1, so SIGPIPE, 13 on Linux, is 0x1000. A
  // signal left ignored would stay ignored across exec.
  unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST_F(CommandSinkTest, FailingCommandFailsAtClose) {
  // These end as 3, 127 for a command not found, and 137, which is 128 plus signal 9.
  const std::string commands[] = {
      "cat > /dev/null; exit 3",
      "/nonexistent/printer-command 2>/dev/null",
      "kill -9 $$",
  };
  for (const std::string& command : commands) {
    CommandSink sink(command);
    sink.open("Rules sheet");
    if (command.rfind("cat", 0) == 0) sink.write("abc", 3);
    EXPECT_TRUE(failsWith([&] { sink.close(); }, ErrorCode::kDeviceFault, Location::kPrinterClose))
        << command;
  }
}

TEST_F(CommandSinkTest, CommandThatStopsReadingFailsTheWrite) {
  const std::string commands[] = {"exit 0", "head -c 10 > " + path("head")};
  // One MiB exceeds the pipe's usual capacity, so the write is still going when the reader leaves,
  // even one that exits with 0.
  const std::string big(1 << 20, 'x');
  for (const std::string& command : commands) {
    CommandSink sink(command);
    sink.open("Rules sheet");
    EXPECT_TRUE(failsWith([&] { sink.write(big.data(), big.size()); }, ErrorCode::kDeviceFault,
                          Location::kPrinterWrite))
        << command;
    EXPECT_NO_THROW(sink.abandon());
  }
  EXPECT_EQ(slurp(path("head")), std::string(10, 'x'));
}

TEST_F(CommandSinkTest, AbandonNeverThrows) {
  CommandSink sink("cat > " + path("out") + "; exit 4");
  sink.open("Rules sheet");
  sink.write("kept", 4);
  // Exit status 4 would make close throw; abandon drops it.
  EXPECT_NO_THROW(sink.abandon());
  EXPECT_EQ(slurp(path("out")), "kept");
  EXPECT_NO_THROW(sink.abandon());
}

}  // namespace
}  // namespace tk
