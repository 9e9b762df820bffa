#include "destinations/command_sink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/failure.h"
#include "printer/blocking_sink.h"
#include "testing/failure_of.h"
#include "testing/stalled_pipe.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

class CommandSinkTest : public TempFolderTest {
 protected:
  // The program ignores SIGPIPE and SIGXFSZ from its start, so that a
  // command that goes away or a full file is a printer failure; the tests
  // run the same way.
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
  }
  // A command's wait until the file "go" appears; it gives up once the
  // test's folder is gone, so that a test that fails first leaves no
  // command behind.
  std::string waitForGo() const {
    return "while [ ! -e " + path("go") + " ] && [ -d " + dir + " ]; do sleep 0.01; done";
  }
};

TEST_F(CommandSinkTest, CommandGetsThePrintoutOnItsInput) {
  CommandSink sink("cat >> " + path("out"));
  const std::string bytes("one\r\n\x82\0\xFF\f", 9);
  for (int run = 0; run < 2; ++run) {  // one run of the command per printout
    blockingOpen(sink, "Rules sheet");
    blockingWrite(sink, bytes.data(), bytes.size());
    blockingClose(sink);
  }
  EXPECT_EQ(slurp(path("out")), bytes + bytes);
  EXPECT_FALSE(sink.traits().cp437);
}

TEST_F(CommandSinkTest, TitleIsInTheEnvironment) {
  CommandSink sink("printf %s \"$THORNKEEPER_TITLE\" > " + path("title"));
  const std::string title = "Rules \"sheet\" $HOME `x`";
  blockingOpen(sink, title);
  blockingClose(sink);
  EXPECT_EQ(slurp(path("title")), title);
}

TEST_F(CommandSinkTest, CommandRunsWithTheDefaultSigpipeAndSigxfsz) {
  CommandSink sink("grep SigIgn /proc/self/status > " + path("status"));
  blockingOpen(sink, "Rules sheet");
  blockingClose(sink);
  std::string line = slurp(path("status"));
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u);
}

TEST_F(CommandSinkTest, FailingCommandFailsAtClose) {
  const std::string commands[] = {
      "cat > /dev/null; exit 3",
      "/nonexistent/printer-command 2>/dev/null",
      "kill -9 $$",
  };
  for (const std::string& command : commands) {
    CommandSink sink(command);
    blockingOpen(sink, "Rules sheet");
    if (command.rfind("cat", 0) == 0) blockingWrite(sink, "abc", 3);
    EXPECT_TRUE(
        failsWith([&] { blockingClose(sink); }, ErrorCode::kDeviceFault, Location::kPrinterClose))
        << command;
  }
}

TEST_F(CommandSinkTest, CommandThatStopsReadingFailsTheWrite) {
  const std::string commands[] = {"exit 0", "head -c 10 > " + path("head")};
  const std::string big(1 << 20, 'x');
  for (const std::string& command : commands) {
    CommandSink sink(command);
    blockingOpen(sink, "Rules sheet");
    EXPECT_TRUE(failsWith([&] { blockingWrite(sink, big.data(), big.size()); },
                          ErrorCode::kDeviceFault, Location::kPrinterWrite))
        << command;
    EXPECT_NO_THROW(sink.abandon());
  }
  EXPECT_EQ(slurp(path("head")), std::string(10, 'x'));
}

// Waits, at most a few seconds, until `path` holds `bytes`.
bool comesToHold(const std::string& path, const std::string& bytes) {
  for (int i = 0; i < 500 && slurp(path) != bytes; ++i) ::usleep(10000);
  return slurp(path) == bytes;
}

TEST_F(CommandSinkTest, AbandonNeverThrows) {
  CommandSink sink("cat > " + path("out") + "; exit 4");
  blockingOpen(sink, "Rules sheet");
  blockingWrite(sink, "kept", 4);
  EXPECT_NO_THROW(sink.abandon());
  // The command goes on by itself with what it was sent.
  EXPECT_TRUE(comesToHold(path("out"), "kept"));
  EXPECT_NO_THROW(sink.abandon());
}

TEST_F(CommandSinkTest, CommandThatEndsWithoutReadingEverythingFailsEveryTime) {
  // Small enough for the pipe: the write alone cannot tell, and whether the
  // command has ended before it is a race. The end of the run tells.
  const std::string commands[] = {"true", "exit 0", "exec 0<&-; sleep 0.05"};
  for (const std::string& command : commands) {
    for (int run = 0; run < 5; ++run) {
      CommandSink sink(command);
      blockingOpen(sink, "Rules sheet");
      auto failure = failureOf([&] {
        blockingWrite(sink, "abcdef", 6);
        blockingClose(sink);
      });
      ASSERT_TRUE(failure.has_value()) << command;
      EXPECT_EQ(failure->code, ErrorCode::kDeviceFault) << command;
      EXPECT_NE(failure->detail.find("ended"), std::string::npos) << failure->detail;
    }
  }
}

TEST_F(CommandSinkTest, WritesNeverWaitAndThePipeIsSmall) {
  // The command reads nothing until the file "go" appears.
  CommandSink sink(waitForGo() + "; cat > " + path("out"));
  blockingOpen(sink, "Rules sheet");
  EXPECT_TRUE(sink.traits().mayStall);
  const std::string big(1 << 20, 'x');
  std::size_t sent = fillStalledPipe(sink, big);
  ASSERT_NE(sink.waitSet().waitingFor, nullptr);  // told in batch mode
  EXPECT_EQ(std::string(sink.waitSet().waitingFor),
            "the command \"" + waitForGo() + "; cat > " + path("out") + "\" to read the printout");
  spit(path("go"));
  blockingWrite(sink, big.data() + sent, big.size() - sent);
  blockingClose(sink);
  EXPECT_EQ(slurp(path("out")).size(), big.size());
}

TEST_F(CommandSinkTest, CloseWaitsForTheEndWithoutBlocking) {
  CommandSink sink("cat > " + path("out") + "; " + waitForGo() + "; exit 0");
  blockingOpen(sink, "Rules sheet");
  blockingWrite(sink, "all", 3);
  EXPECT_FALSE(sink.tryClose());  // it has read everything, and lingers
  EXPECT_TRUE(comesToHold(path("out"), "all"));
  EXPECT_FALSE(sink.tryClose());
  ASSERT_NE(sink.waitSet().waitingFor, nullptr);
  EXPECT_EQ(std::string(sink.waitSet().waitingFor).substr(0, 17), "the command \"cat ");
  EXPECT_TRUE(std::string(sink.waitSet().waitingFor).ends_with("\" to end"));
  spit(path("go"));
  while (!sink.tryClose()) waitWithoutKeys(sink.waitSet());
}

TEST_F(CommandSinkTest, StandardErrorGoesWithTheFailureAndNeverElsewhere) {
  struct Case {
    std::string command;
    std::string said;  // what the failure's detail ends with
  };
  const Case cases[] = {
      {"echo 'lpr: no such queue' >&2; cat > /dev/null; exit 2",
       "exited with status 2\nlpr: no such queue"},
      {"cat > /dev/null; kill -9 $$", "was killed by signal 9 (SIGKILL)"},
      {"/nonexistent/printer-command", "/nonexistent/printer-command: not found"},
      // Only the last few KiB are told, of over 100 KiB.
      {"i=0; while [ $i -lt 8000 ]; do echo \"message $i\" >&2; i=$((i+1)); done; exit 1",
       "message 7999"},
  };
  for (const Case& c : cases) {
    CommandSink sink(c.command);
    blockingOpen(sink, "Rules sheet");
    auto failure = failureOf([&] { blockingClose(sink); });
    ASSERT_TRUE(failure.has_value()) << c.command;
    const std::string& detail = failure->detail;
    ASSERT_GE(detail.size(), c.said.size());
    EXPECT_EQ(detail.substr(detail.size() - c.said.size()), c.said) << detail;
    EXPECT_LE(detail.size(), CommandSink::kErrorTail + 200);
  }
}

}  // namespace
}  // namespace tk
