#include "destinations/helper_sink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "printer/blocking_sink.h"
#include "testing/failure_of.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

// Stand-ins for thornkeeper-print: small shell scripts that behave well or
// badly on purpose. Each gets the helper's command line; fd 3 is its status
// pipe.
class HelperSinkTest : public TempFolderTest {
 protected:
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

  // A helper whose body is `script`; OUT is the test folder's "out".
  std::string helper(const std::string& script) {
    std::string file = path("helper-" + std::to_string(++helpers_));
    spit(file, "#!/bin/sh\nOUT=" + path("out") + "\n" + script + "\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }

  // A short printout through `sink`, with its waits.
  static void printout(HelperSink& sink, const std::string& bytes = "line\r\n\f",
                       int widestLine = 0) {
    blockingOpen(sink, "Thornkeeper rules", widestLine);
    blockingWrite(sink, bytes.data(), bytes.size());
    blockingClose(sink);
  }

  static HelperTimings quick() {
    HelperTimings timings;
    timings.stopGrace = 100;
    timings.cancel = 300;
    timings.abandon = 200;
    timings.silence = 400;
    return timings;
  }

  int helpers_ = 0;
};

const char kGoodHelper[] =
    "printf 'TKPRINT 1\\nready\\njob 42\\n' >&3\n"
    "printf '%s\\n' \"$@\" > $OUT.args\n"
    "cat > $OUT\n"
    "echo done >&3";

std::int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST_F(HelperSinkTest, ThePrintoutGoesThroughTheHelper) {
  PrintOptions options;
  options.copies = 2;
  options.jobOptions = {{"media", "A4"}};
  HelperSink sink(helper(kGoodHelper), "raw", options);
  std::string big(300 * 1024, 'x');  // more than any pipe holds
  big += std::string("\x82\0\xff", 3);
  printout(sink, big);
  EXPECT_EQ(slurp(path("out")), big);
  EXPECT_EQ(slurp(path("out.args")),
            "--status-fd\n3\n--title\nThornkeeper rules\n--copies\n2\n--parent-pid\n" +
                std::to_string(::getpid()) + "\n-o\nmedia=A4\n--\nraw\n");
  EXPECT_FALSE(sink.traits().widestLineFirst);
  // One run per printout.
  printout(sink, "again");
  EXPECT_EQ(slurp(path("out")), "again");
}

TEST_F(HelperSinkTest, APdfIsToldItsWidestLine) {
  HelperSink sink(helper(kGoodHelper), "./sheet.pdf", {});
  ASSERT_TRUE(sink.traits().widestLineFirst);
  printout(sink, "line\r\n\f", 83);
  EXPECT_NE(slurp(path("out.args")).find("--widest-line\n83\n--\n./sheet.pdf\n"),
            std::string::npos);
}

TEST_F(HelperSinkTest, TheHelpersFailureIsThePrintouts) {
  // Told as it happened, with its own code and location, at whichever call
  // the program is in.
  HelperSink opening(helper("printf 'TKPRINT 1\\nfail 27 51 the print queue \"raw\" is "
                            "stopped\\n' >&3; exit 1"),
                     "raw", {});
  std::optional<Failure> failure = failureOf([&] { printout(opening); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, ErrorCode::kOutOfPaper);
  EXPECT_EQ(failure->location, Location::kPrinterOpen);
  EXPECT_EQ(failure->detail, "the print queue \"raw\" is stopped");

  HelperSink closing(helper("printf 'TKPRINT 1\\nready\\n' >&3; cat > /dev/null; "
                            "echo 'fail 24 53 the printer did not answer' >&3; exit 1"),
                     "raw", {});
  EXPECT_TRUE(
      failsWith([&] { printout(closing); }, ErrorCode::kDeviceTimeout, Location::kPrinterClose));
}

TEST_F(HelperSinkTest, AHelperThatMisbehavesIsAPrinterFailure) {
  const std::string flood = "echo 'TKPRINT 1' >&3; while :; do echo 'wait the printer' >&3; done";
  const struct {
    const char* what;
    std::string script;
    ErrorCode code;
    Location location;
    const char* detail;
  } cases[] = {
      {"dies", "echo 'TKPRINT 1' >&3; exit 3", ErrorCode::kDeviceFault, Location::kPrinterOpen,
       "the print helper exited with status 3 before the printout was done"},
      {"is killed", "printf 'TKPRINT 1\\nready\\n' >&3; head -c 2 > /dev/null; kill -9 $$",
       ErrorCode::kDeviceFault, Location::kPrinterClose,
       "the print helper was killed by signal 9 (SIGKILL) before"},
      {"ends without done", "printf 'TKPRINT 1\\nready\\n' >&3; cat > /dev/null",
       ErrorCode::kDeviceFault, Location::kPrinterClose, "exited with status 0"},
      {"garbage", "echo 'HTTP/1.1 200 OK' >&3; cat > /dev/null", ErrorCode::kDeviceFault,
       Location::kPrinterOpen, "sent what it should not: \"HTTP/1.1 200 OK\""},
      // Kept as sent: the message that shows it escapes it, once.
      {"odd bytes", "printf 'TKPRINT 1\\n\\302\\231\\265 x\\\\y\\n' >&3; cat > /dev/null",
       ErrorCode::kDeviceFault, Location::kPrinterOpen,
       "sent what it should not: \"\xC2\x99\xB5 x\\y\""},
      {"no greeting", "printf 'ready\\n' >&3; cat > /dev/null", ErrorCode::kDeviceFault,
       Location::kPrinterOpen, "sent what it should not: \"ready\""},
      {"another version", "echo 'TKPRINT 2' >&3; cat > /dev/null", ErrorCode::kDeviceFault,
       Location::kPrinterOpen, "speaks version 2 of its messages"},
      {"floods", flood, ErrorCode::kDeviceFault, Location::kPrinterOpen,
       "sent more than 256 KiB of messages"},
      {"says nothing", "exec sleep 30", ErrorCode::kDeviceTimeout, Location::kPrinterOpen,
       "the print helper said nothing for 0 s while it waited for the print queue \"raw\" to "
       "answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HelperSink sink(helper(c.script), "raw", {}, quick());
    auto start = std::chrono::steady_clock::now();
    std::optional<Failure> failure = failureOf([&] { printout(sink, "line\r\n"); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, c.code);
    EXPECT_EQ(failure->location, c.location);
    EXPECT_NE(failure->detail.find(c.detail), std::string::npos) << failure->detail;
    EXPECT_LT(msSince(start), 3000);
  }
}

TEST_F(HelperSinkTest, AMissingHelperCannotStart) {
  HelperSink sink(path("no-such-helper"), "raw", {});
  std::optional<Failure> failure = failureOf([&] { printout(sink); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, ErrorCode::kFileNotFound);
  EXPECT_EQ(failure->location, Location::kPrinterOpen);
  EXPECT_NE(failure->detail.find("no-such-helper cannot be started"), std::string::npos);
}

// A stopped printout to a printer that takes nothing: after the grace the
// helper is told to cancel (SIGTERM), and one that does not end is killed.
TEST_F(HelperSinkTest, AfterAStopAPrinterThatTakesNothingIsGivenUp) {
  const struct {
    const char* what;
    const char* onTerm;
    const char* marker;
  } cases[] = {
      {"cancels", "echo cancelled > $OUT.term; exit 143", "cancelled\n"},
      {"ignores the cancel", "echo ignored > $OUT.term", "ignored\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = std::string("trap '") + c.onTerm +
                         "' TERM\nprintf 'TKPRINT 1\\nready\\n' >&3\n"
                         "while :; do sleep 0.05; done";
    HelperSink sink(helper(script), "raw", {}, quick());
    ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
    std::string big(1024 * 1024, 'x');
    std::size_t sent = sink.writeSome(big.data(), big.size());
    EXPECT_LT(sent, big.size());
    auto start = std::chrono::steady_clock::now();
    sink.releaseReserve();
    // What is left of the printout is dropped once the grace is over.
    while (sink.writeSome(big.data(), big.size()) == 0 && msSince(start) < 5000) {
      waitWithoutKeys(sink.waitSet());
    }
    EXPECT_GE(msSince(start), 100);
    while (!sink.tryClose() && msSince(start) < 5000) waitWithoutKeys(sink.waitSet());
    EXPECT_LT(msSince(start), 1500);
    EXPECT_EQ(slurp(path("out.term")), c.marker);
  }
}

TEST_F(HelperSinkTest, AStoppedPrintoutThatFinishesIsKept) {
  HelperSink sink(helper(kGoodHelper), "raw", {}, quick());
  ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
  std::string bytes = "page one\f\r\n";
  blockingWrite(sink, bytes.data(), bytes.size());
  sink.releaseReserve();
  blockingClose(sink);
  EXPECT_EQ(slurp(path("out")), bytes);
}

TEST_F(HelperSinkTest, AbandonKeepsAQueuesPrintoutAndDropsAPdf) {
  // The queue's helper finishes what it was sent; the PDF's is told to
  // cancel.
  const std::string script =
      std::string("trap 'echo cancelled > $OUT.term; exit 143' TERM\n") + kGoodHelper;
  HelperSink queue(helper(script), "raw", {}, quick());
  blockingOpen(queue, "Thornkeeper rules");
  blockingWrite(queue, "kept", 4);
  queue.abandon();
  EXPECT_EQ(slurp(path("out")), "kept");
  EXPECT_FALSE(std::filesystem::exists(path("out.term")));

  const std::string slow =
      "trap 'echo cancelled > $OUT.term; exit 143' TERM\n"
      "printf 'TKPRINT 1\\nready\\n' >&3\n"
      "touch $OUT.trapped\n"
      "while :; do sleep 0.05; done";
  HelperSink pdf(helper(slow), "sheet.pdf", {}, quick());
  blockingOpen(pdf, "Thornkeeper rules");
  blockingWrite(pdf, "dropped", 7);
  for (int tries = 0; tries < 500 && !std::filesystem::exists(path("out.trapped")); ++tries) {
    struct timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  auto start = std::chrono::steady_clock::now();
  pdf.abandon();
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(slurp(path("out.term")), "cancelled\n");
}

}  // namespace
}  // namespace tk
