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
  // With SIGPIPE ignored, writing to a helper that has already exited is an error the sink can
  // handle, not the end of the test program.
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

  // A helper whose body is `script`; OUT is the test folder's "out".
  std::string helper(const std::string& script) {
    // Each call writes a new file, so one test can have several helpers at once.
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

  // A sink on the test's clock, which moves only when the test sets it.
  HelperSink onClock(const std::string& script, const std::string& destination = "raw") {
    return HelperSink(helper(script), destination, {}, kHelperTimings, [this] { return now_; });
  }

  // Short limits, so that the tests of a hung helper take well under a second each. They are also
  // long enough to tell the grace from the cancel.
  static HelperTimings quick() {
    HelperTimings timings;
    timings.stopGrace = 100;
    timings.cancel = 300;
    timings.abandon = 200;
    timings.silence = 400;
    return timings;
  }

  int helpers_ = 0;
  std::int64_t now_ = 0;
};

// Waits, for at most 5 s of real time, until `done` holds.
template <typename Done>
bool within5s(Done done) {
  for (int tries = 0; tries < 500; ++tries) {
    if (done()) return true;
    struct timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return done();
}

// The well-behaved helper: it greets, reports ready and a job number, writes its arguments one to
// a line, copies its input until that ends, and only then says done. The sink's close therefore
// has to end the input before it can succeed.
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
  // A later fail line, such as its end after the first, hides nothing.
  HelperSink opening(helper("printf 'TKPRINT 1\\nfail 27 51 the print queue \"raw\" is "
                            "stopped\\nfail 25 51 it ended\\n' >&3; echo 'fail 24 51 x' >&3; "
                            "exit 1"),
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

TEST_F(HelperSinkTest, AHelperThatCannotStartIsAHelperFailure) {
  spit(path("not-runnable"), "#!/bin/sh\n");
  spit(path("no-program"), "this is no program\n");
  ::chmod(path("no-program").c_str(), 0755);
  std::filesystem::create_directory(path("a-folder"));
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"no-such-helper", "No such file or directory"},
      {"not-runnable", "Permission denied"},
      {"no-program", "Exec format error"},
      {"a-folder", "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HelperSink sink(path(c.file), "raw", {});
    std::optional<Failure> failure = failureOf([&] { printout(sink); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, ErrorCode::kDeviceFault);
    EXPECT_EQ(failure->location, Location::kPrinterOpen);
    EXPECT_EQ(failure->detail, "the print helper " + path(c.file) + " cannot be started: " + c.why);
  }
}

// Waits, for at most `ms` of real time, until `done` holds.
template <typename Done>
bool within(int ms, Done done) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    struct timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return done();
}

bool exists(const std::string& file) { return std::filesystem::exists(file); }

// A helper that opens the destination and then takes nothing; on SIGTERM
// it runs `onTerm`. $OUT.trapped tells that it is ready for the signal.
std::string takesNothing(const std::string& onTerm) {
  return "trap '" + onTerm +
         "' TERM\nprintf 'TKPRINT 1\\nready\\n' >&3\necho $$ > $OUT.pid\ntouch $OUT.trapped\n"
         "while :; do sleep 0.05; done";
}

// A stopped printout to a destination that takes nothing, on the program's
// own timings: when the grace is over the rest is dropped and the helper is
// told to cancel (SIGTERM); one that has not ended when the cancel's time
// is over is killed.
TEST_F(HelperSinkTest, AfterAStopAPrinterThatTakesNothingIsGivenUp) {
  const HelperTimings& t = kHelperTimings;
  const struct {
    const char* what;
    const char* destination;
    const char* onTerm;
    const char* marker;
    bool endsByItself;
  } cases[] = {
      {"a queue that cancels", "raw", "echo cancelled > $OUT.term; exit 143", "cancelled\n", true},
      {"a queue that ignores the cancel", "raw", "echo ignored > $OUT.term", "ignored\n", false},
      {"a PDF that cancels", "sheet.pdf", "echo cancelled > $OUT.term; exit 143", "cancelled\n",
       true},
      {"a PDF that ignores the cancel", "sheet.pdf", "echo ignored > $OUT.term", "ignored\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("out.term"));
    std::filesystem::remove(path("out.trapped"));
    now_ = 0;
    HelperSink sink = onClock(takesNothing(c.onTerm), c.destination);
    ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
    ASSERT_TRUE(within(5000, [&] { return exists(path("out.trapped")); }));
    std::string big(1024 * 1024, 'x');
    EXPECT_LT(sink.writeSome(big.data(), big.size()), big.size());
    now_ = 1000;
    sink.releaseReserve();
    now_ = 1000 + t.stopGrace - 1;
    EXPECT_EQ(sink.writeSome(big.data(), big.size()), 0u);
    EXPECT_EQ(sink.waitSet().retryMs, 1);
    now_ = 1000 + t.stopGrace;
    EXPECT_EQ(sink.writeSome(big.data(), big.size()), big.size());
    ASSERT_TRUE(within(5000, [&] { return slurp(path("out.term")) == c.marker; }));
    now_ = 1000 + t.stopGrace + t.cancel - 1;
    EXPECT_EQ(within(300, [&] { return sink.tryClose(); }), c.endsByItself);
    now_ = 1000 + t.stopGrace + t.cancel;
    EXPECT_TRUE(within(5000, [&] { return sink.tryClose(); }));
  }
}

// A PDF is made whole after a stop however long its end takes, as long as
// it took the printout.
TEST_F(HelperSinkTest, AfterAStopAPdfStillBeingMadeIsFinished) {
  const std::string script =
      "trap 'echo cancelled > $OUT.term; exit 143' TERM\n"
      "printf 'TKPRINT 1\\nready\\n' >&3\n"
      "touch $OUT.ready\n"
      "cat > $OUT\n"
      "while [ ! -e $OUT.go ]; do sleep 0.01; done\n"
      "echo done >&3";
  HelperSink sink = onClock(script, "sheet.pdf");
  ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
  // Ready before the first bytes, as a helper that made its file is: the
  // printout is then all sent while it prints, not before it was ready.
  ASSERT_TRUE(within(5000, [&] { return exists(path("out.ready")); }));
  EXPECT_EQ(sink.writeSome("page one\f", 9), 9u);
  now_ = 1000;
  sink.releaseReserve();
  EXPECT_EQ(sink.writeSome("\r\n", 2), 2u);
  now_ = 1000 + kHelperTimings.stopGrace;
  EXPECT_FALSE(sink.tryClose());
  now_ = 1000 + kHelperTimings.silence - 1;
  EXPECT_FALSE(within(100, [&] { return sink.tryClose(); }));
  spit(path("out.go"));
  EXPECT_TRUE(within(5000, [&] { return sink.tryClose(); }));
  EXPECT_EQ(slurp(path("out")), "page one\f\r\n");
  EXPECT_FALSE(exists(path("out.term")));
}

// Bytes that the helper takes are its sign of life: a printer that takes
// the printout slowly and says nothing is no silent one.
TEST_F(HelperSinkTest, ASlowPrinterIsNotSilent) {
  HelperSink sink = onClock(kGoodHelper);
  ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
  std::string sent;
  for (std::int64_t at = 0; at <= 4 * kHelperTimings.silence; at += kHelperTimings.silence - 1) {
    now_ = at;
    EXPECT_EQ(sink.writeSome("line\r\n", 6), 6u);
    sent += "line\r\n";
  }
  EXPECT_TRUE(within(5000, [&] { return sink.tryClose(); }));
  EXPECT_EQ(slurp(path("out")), sent);
}

TEST_F(HelperSinkTest, ASilentHelperIsKilledAtTheDeadline) {
  const struct {
    const char* destination;
    const char* waited;
  } cases[] = {
      {"raw", "the print queue \"raw\" to answer"},
      {"sheet.pdf", "the PDF document sheet.pdf to be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    std::filesystem::remove(path("out.trapped"));
    now_ = 0;
    HelperSink sink = onClock(takesNothing("exit 143"), c.destination);
    ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
    ASSERT_TRUE(within(5000, [&] { return exists(path("out.trapped")); }));
    std::string big(1024 * 1024, 'x');
    EXPECT_LT(sink.writeSome(big.data(), big.size()), big.size());
    now_ = kHelperTimings.silence - 1;
    EXPECT_EQ(sink.writeSome(big.data(), big.size()), 0u);
    EXPECT_EQ(sink.waitSet().retryMs, 1);
    now_ = kHelperTimings.silence;
    std::optional<Failure> failure = failureOf([&] { sink.writeSome(big.data(), big.size()); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, ErrorCode::kDeviceTimeout);
    EXPECT_EQ(failure->location, Location::kPrinterWrite);
    EXPECT_EQ(
        failure->detail,
        std::string("the print helper said nothing for 35 s while it waited for ") + c.waited);
  }
}

// One that says the printout is done, and ends, before it took all of it
// fails at once, without a wake-up for nothing.
TEST_F(HelperSinkTest, DoneBeforeThePrintoutIsInFailsAtOnce) {
  HelperSink sink =
      onClock("printf 'TKPRINT 1\\nready\\n' >&3; head -c 10 > /dev/null; echo done >&3; exit 0");
  ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
  std::string big(1024 * 1024, 'x');
  int wakes = 0;
  std::optional<Failure> failure = failureOf([&] {
    for (; wakes < 100; ++wakes) {
      sink.writeSome(big.data(), big.size());
      waitWithoutKeys(sink.waitSet());
    }
  });
  ASSERT_TRUE(failure.has_value());
  EXPECT_LT(wakes, 10);
  EXPECT_EQ(failure->code, ErrorCode::kDeviceFault);
  EXPECT_EQ(failure->location, Location::kPrinterWrite);
  EXPECT_EQ(failure->detail,
            "the print helper said the printout was done before it had taken all of it");
}

// One that says done and does not end holds nothing up: after the grace it
// is killed, and the printout is complete.
TEST_F(HelperSinkTest, AHelperThatDoesNotEndAfterDoneIsKilledAndThePrintoutKept) {
  HelperSink sink = onClock(
      "echo $$ > $OUT.pid; printf 'TKPRINT 1\\nready\\n' >&3; cat > $OUT; echo done >&3; "
      ": > $OUT.said; exec sleep 30");
  ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
  std::string bytes = "line\r\n\f";
  blockingWrite(sink, bytes.data(), bytes.size());
  EXPECT_FALSE(sink.tryClose());
  ASSERT_TRUE(within5s([&] { return exists(path("out.said")); }));
  now_ = 1000;
  EXPECT_FALSE(sink.tryClose());
  now_ = 1000 + kHelperTimings.abandon - 1;
  EXPECT_FALSE(sink.tryClose());
  now_ = 1000 + kHelperTimings.abandon;
  EXPECT_TRUE(within5s([&] { return sink.tryClose(); }));
  EXPECT_EQ(slurp(path("out")), bytes);
  pid_t pid = std::stoi(slurp(path("out.pid")));
  EXPECT_NE(::kill(pid, 0), 0);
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

TEST_F(HelperSinkTest, TheJobIdOutlastsThePrintout) {
  HelperSink sink(helper(kGoodHelper), "raw", {});
  EXPECT_EQ(sink.jobId(), 0);
  printout(sink);
  EXPECT_EQ(sink.jobId(), 42);
}

// abandon() returns at once: the queue's helper finishes what it was sent
// by itself, the PDF's is told to cancel.
TEST_F(HelperSinkTest, AbandonKeepsAQueuesPrintoutAndDropsAPdf) {
  // It ends a while after its done: long enough that an abandon() that
  // waited for it would show, well within the time the sink's end gives it.
  const std::string script = std::string("trap 'echo cancelled > $OUT.term; exit 143' TERM\n") +
                             kGoodHelper + "\nsleep 0.3";
  HelperTimings roomy = quick();
  roomy.endWithin = 2000;
  roomy.abandon = 3000;
  {
    HelperSink queue(helper(script), "raw", {}, roomy);
    blockingOpen(queue, "Thornkeeper rules");
    blockingWrite(queue, "kept", 4);
    auto start = std::chrono::steady_clock::now();
    queue.abandon();
    EXPECT_LT(msSince(start), 100);
    EXPECT_TRUE(within(5000, [&] { return slurp(path("out")) == "kept"; }));
  }
  EXPECT_FALSE(exists(path("out.term")));

  HelperSink pdf(helper(takesNothing("echo cancelled > $OUT.term; exit 143")), "sheet.pdf", {},
                 quick());
  blockingOpen(pdf, "Thornkeeper rules");
  blockingWrite(pdf, "dropped", 7);
  ASSERT_TRUE(within(5000, [&] { return exists(path("out.trapped")); }));
  auto start = std::chrono::steady_clock::now();
  pdf.abandon();
  EXPECT_LT(msSince(start), 100);
  EXPECT_TRUE(within(5000, [&] { return slurp(path("out.term")) == "cancelled\n"; }));
}

// A helper left to finish when the program ends is waited for, briefly:
// then it is told to cancel, and killed if it does not end.
// A PDF that has the whole printout is left to make it, as after a stop:
// abandoned then (S while its end is awaited), its helper is not cancelled.
TEST_F(HelperSinkTest, AbandonLeavesAPdfThatHasTheWholePrintoutToFinish) {
  HelperSink pdf(helper("trap 'echo cancelled > $OUT.term; exit 143' TERM\n"
                        "printf 'TKPRINT 1\\nready\\n' >&3; : > $OUT.begun; cat > $OUT\n"
                        "sleep 0.05; echo done >&3; : > $OUT.ended"),
                 "sheet.pdf", {}, quick());
  blockingOpen(pdf, "Thornkeeper rules");
  ASSERT_TRUE(within(5000, [&] { return exists(path("out.begun")); }));
  blockingWrite(pdf, "whole", 5);
  EXPECT_FALSE(pdf.tryClose());
  auto start = std::chrono::steady_clock::now();
  pdf.abandon();
  EXPECT_LT(msSince(start), 100);
  EXPECT_TRUE(within(5000, [&] { return exists(path("out.ended")) || exists(path("out.term")); }));
  EXPECT_EQ(slurp(path("out")), "whole");
  EXPECT_FALSE(exists(path("out.term")));
}

TEST_F(HelperSinkTest, AHelperLeftToFinishIsEndedWithTheProgram) {
  const struct {
    const char* what;
    const char* onTerm;
  } cases[] = {{"cancels", "echo cancelled > $OUT.term; exit 143"},
               {"ignores the cancel", "echo cancelled > $OUT.term"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("out.term"));
    std::filesystem::remove(path("out.trapped"));
    auto sink = std::make_unique<HelperSink>(helper(takesNothing(c.onTerm)), "raw", PrintOptions{},
                                             quick());
    blockingOpen(*sink, "Thornkeeper rules");
    ASSERT_TRUE(within(5000, [&] { return exists(path("out.trapped")); }));
    sink->abandon();
    EXPECT_FALSE(exists(path("out.term")));
    auto start = std::chrono::steady_clock::now();
    sink.reset();
    EXPECT_GE(msSince(start), quick().abandon);
    EXPECT_LT(msSince(start), quick().abandon + 2 * quick().cancel + 1000);
    EXPECT_EQ(slurp(path("out.term")), "cancelled\n");
    // Gone, and reaped.
    pid_t pid = std::stoi(slurp(path("out.pid")));
    if (::kill(pid, 0) == 0) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the helper was left running";
    }
  }
}

}  // namespace
}  // namespace tk
