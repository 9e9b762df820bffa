/*
 * Drives HelperClient by hand through one run of the print helper: status lines, bytes taken, a
 * stop and the helper's end are fed in as calls, and no process is started. Time is a plain number
 * of milliseconds passed to each call, so a deadline of 35 s is tested without waiting. A test
 * brings a client to some state, then checks the action that tick() returns and the phase,
 * deadline and failure that result. The order of the calls matters: allSent() has to come before a
 * "done" line, or the run fails.
 */
#include "destinations/helper_client.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>

namespace tk {
namespace {

using Action = HelperClient::Action;
using Phase = HelperClient::Phase;

constexpr int kExited0 = 0;  // the wait status of "exit 0"

// A run to a queue (or a PDF) begun at 0 on the table's timings, whose
// helper has greeted and opened the destination.
HelperClient openRun(bool pdf = false) {
  // The last argument is the text for what is waited for while the helper has named nothing
  // itself; SilenceNamesWhatItWaitedFor expects it back in the failure's detail.
  HelperClient client(kHelperTimings, pdf, 0, "the print queue \"raw\" to answer");
  client.heard("TKPRINT 1\nready\n", 0);
  EXPECT_EQ(client.phase(), Phase::kPrinting);
  return client;
}

// Every deadline, 1 ms before its edge and at it, on the timings the
// program keeps (not the tests' short ones).
TEST(HelperClient, EveryDeadlineActsAtItsEdgeAndNotBefore) {
  const HelperTimings& t = kHelperTimings;
  // `before` brings an open run to the state under test and `edge` is the time at which `action`
  // is due. An empty `fails` means that the run is cancelled or killed without a failure of the
  // printout.
  const struct {
    const char* what;
    bool pdf;
    std::function<void(HelperClient&)> before;
    std::int64_t edge;
    Action action;
    Phase phase;
    std::optional<ErrorCode> fails;
  } cases[] = {
      {"silence", false, [](HelperClient&) {}, t.silence, Action::kKill, Phase::kKilled,
       ErrorCode::kDeviceTimeout},
      {"silence after bytes taken", false, [](HelperClient& c) { c.took(100, false, 20000); },
       20000 + t.silence, Action::kKill, Phase::kKilled, ErrorCode::kDeviceTimeout},
      {"silence after a wait line", false,
       [](HelperClient& c) { c.heard("wait the printer\n", 20000); }, 20000 + t.silence,
       Action::kKill, Phase::kKilled, ErrorCode::kDeviceTimeout},
      {"silence of a PDF", true, [](HelperClient&) {}, t.silence, Action::kKill, Phase::kKilled,
       ErrorCode::kDeviceTimeout},
      {"silence while it finishes", false,
       [](HelperClient& c) {
         // The silence is counted from the last bytes taken, and allSent() has no time of its own
         // to restart it: 1000 + 35000 = 36000.
         c.took(10, true, 1000);
         c.allSent();
       },
       1000 + t.silence, Action::kKill, Phase::kKilled, ErrorCode::kDeviceTimeout},
      {"a queue's grace after a stop", false, [](HelperClient& c) { c.stop(1000); },
       1000 + t.stopGrace, Action::kCancel, Phase::kCancelling, std::nullopt},
      {"a queue's grace, whatever it takes", false,
       [](HelperClient& c) {
         // For a queue, bytes taken after the stop do not extend the grace: it still ends at 1000
         // + 400 = 1400, not at 1700.
         c.stop(1000);
         c.took(10, false, 1300);
       },
       1000 + t.stopGrace, Action::kCancel, Phase::kCancelling, std::nullopt},
      {"a PDF that takes nothing after a stop", true,
       [](HelperClient& c) {
         // For a PDF they do: the bytes taken at 1300 start the grace again, so it ends at 1300 +
         // 400 = 1700.
         c.stop(1000);
         c.took(10, false, 1300);
       },
       1300 + t.stopGrace, Action::kCancel, Phase::kCancelling, std::nullopt},
      {"a PDF still being written after a stop", true,
       [](HelperClient& c) {
         // Here the PDF has taken all it was offered and its input is complete, so the grace gives
         // way to the silence limit: 1100 + 35000 = 36100.
         c.stop(1000);
         c.took(10, true, 1100);
         c.allSent();
       },
       1100 + t.silence, Action::kKill, Phase::kKilled, ErrorCode::kDeviceTimeout},
      {"the cancel", false,
       [](HelperClient& c) {
         // The grace must run out in a tick first, since the time for the cancel follows it:
         // cancelled at 1400, killed at 1400 + 500 = 1900.
         c.stop(1000);
         EXPECT_EQ(c.tick(1000 + kHelperTimings.stopGrace), Action::kCancel);
       },
       1000 + t.stopGrace + t.cancel, Action::kKill, Phase::kKilled, std::nullopt},
      {"an end after done", false,
       [](HelperClient& c) {
         c.allSent();
         c.heard("done\n", 1000);
       },
       1000 + t.abandon, Action::kKill, Phase::kKilled, std::nullopt},
      {"an end after done, whatever it says then", true,
       [](HelperClient& c) {
         // The note at 1200 must not put off the kill, which stays at 1000 + 500 = 1500; otherwise
         // a helper that keeps talking after done could hold the program.
         c.allSent();
         c.heard("done\n", 1000);
         c.heard("note late\n", 1200);
       },
       1000 + t.abandon, Action::kKill, Phase::kKilled, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HelperClient client = openRun(c.pdf);
    c.before(client);
    // HelperSink::waitSet() sleeps until deadline() and tick() acts on it, so both have to name
    // the same edge; a later deadline() would wake the program too late.
    EXPECT_EQ(client.deadline(), c.edge);
    EXPECT_EQ(client.tick(c.edge - 1), Action::kNone);
    EXPECT_FALSE(client.failure().has_value());
    // Shows that the phase is not reached already, so that the check after the next tick proves
    // that this tick changed it.
    EXPECT_FALSE(client.phase() == c.phase);
    EXPECT_EQ(client.tick(c.edge), c.action);
    EXPECT_EQ(client.phase(), c.phase);
    EXPECT_EQ(client.failure().has_value(), c.fails.has_value());
    // EXPECT does not end the test, so both are checked before either is dereferenced.
    if (c.fails && client.failure()) {
      EXPECT_EQ(client.failure()->code, *c.fails);
    }
    // Acted on once.
    EXPECT_EQ(client.tick(c.edge), Action::kNone);
  }
}

// The other tests compute their edges from kHelperTimings and would follow a changed value
// unnoticed; the literals here, in milliseconds, make such a change show.
TEST(HelperClient, TheDefaultTimingsAreTheTables) {
  EXPECT_EQ(kHelperTimings.stopGrace, 400);
  EXPECT_EQ(kHelperTimings.cancel, 500);
  EXPECT_EQ(kHelperTimings.abandon, 500);
  EXPECT_EQ(kHelperTimings.silence, 35000);
}

TEST(HelperClient, SilenceNamesWhatItWaitedFor) {
  HelperClient quiet = openRun();
  quiet.tick(kHelperTimings.silence);
  ASSERT_TRUE(quiet.failure().has_value());
  EXPECT_EQ(quiet.failure()->location, Location::kPrinterWrite);
  EXPECT_EQ(quiet.failure()->detail,
            "the print helper said nothing for 35 s while it waited for the print queue \"raw\" "
            "to answer");

  HelperClient waiting = openRun();
  // The text after "wait " takes the place of the one given to the constructor. Heard at 0, it
  // leaves the silence deadline at 35000.
  waiting.heard("wait the printer at ipp://p to take the printout\n", 0);
  waiting.tick(kHelperTimings.silence);
  ASSERT_TRUE(waiting.failure().has_value());
  EXPECT_NE(waiting.failure()->detail.find("waited for the printer at ipp://p to take"),
            std::string::npos);
}

TEST(HelperClient, NotesAreKeptInTheirOrderAndBounded) {
  HelperClient client = openRun();
  client.heard("note PAPERSIZE=\"x\" names no paper size\nnote the job 3 waits\n", 5);
  EXPECT_EQ(client.notes(),
            (std::vector<std::string>{"PAPERSIZE=\"x\" names no paper size", "the job 3 waits"}));
  EXPECT_FALSE(client.failure().has_value());
  // With the two above, 22 notes are offered, so the bound shows only while kMostNotes is below
  // that.
  for (int i = 0; i < 20; ++i) client.heard("note again\n", 6);
  EXPECT_EQ(client.notes().size(), HelperClient::kMostNotes);
}

TEST(HelperClient, TheFirstFailureIsTheCause) {
  HelperClient client = openRun();
  // A fail line carries the error code, the location and the text. Both lines come in one call, so
  // the first must win within a single chunk too.
  client.heard("fail 27 51 the print queue \"raw\" is stopped\nfail 25 53 then it ended\n", 10);
  ASSERT_TRUE(client.failure().has_value());
  EXPECT_EQ(client.failure()->code, ErrorCode::kOutOfPaper);
  EXPECT_EQ(client.failure()->detail, "the print queue \"raw\" is stopped");
  client.heard("fail 24 53 later still\n", 20);
  // A wait status holds the exit status in its second byte, so this is "exit 1". An end without
  // done is a failure in itself, but it must not replace the first cause.
  client.ended(1 << 8);
  EXPECT_EQ(client.failure()->code, ErrorCode::kOutOfPaper);
}

TEST(HelperClient, DoneBeforeThePrintoutIsInFailsAtOnce) {
  HelperClient early = openRun();
  // Bytes were taken but allSent() was not called, so the "done" that follows comes too early.
  early.took(4096, false, 10);
  early.heard("done\n", 20);
  ASSERT_TRUE(early.failure().has_value());
  EXPECT_EQ(early.failure()->code, ErrorCode::kDeviceFault);
  EXPECT_EQ(early.failure()->location, Location::kPrinterWrite);
  EXPECT_EQ(early.failure()->detail,
            "the print helper said the printout was done before it had taken all of it");
  EXPECT_EQ(early.deadline(), std::nullopt);

  HelperClient inTime = openRun();
  inTime.allSent();
  inTime.heard("done\n", 20);
  EXPECT_EQ(inTime.phase(), Phase::kDone);
  EXPECT_EQ(inTime.deadline(), 20 + kHelperTimings.abandon);
  inTime.ended(kExited0);
  EXPECT_TRUE(inTime.finished());
  EXPECT_EQ(inTime.deadline(), std::nullopt);

  // One that does not end after done is killed; the printout is complete.
  HelperClient hung = openRun(true);
  hung.allSent();
  hung.heard("done\n", 20);
  EXPECT_EQ(hung.tick(20 + kHelperTimings.abandon), Action::kKill);
  // A bare signal number is the wait status of a process killed by that signal. After done, such
  // an end is no failure.
  hung.ended(SIGKILL);
  EXPECT_TRUE(hung.finished());
  EXPECT_FALSE(hung.failure().has_value());

  // A short printout may be in whole before the destination opens.
  HelperClient small(kHelperTimings, false, 0, "");
  // The whole conversation comes in one call, and "done" is accepted because allSent() came before
  // it, even ahead of the greeting.
  small.allSent();
  small.heard("TKPRINT 1\nready\njob 7\ndone\n", 5);
  EXPECT_EQ(small.phase(), Phase::kDone);
  EXPECT_EQ(small.jobId(), 7);
}

TEST(HelperClient, AnEndWithoutDoneFailsWhereThePrintoutWas) {
  const struct {
    const char* what;
    std::function<void(HelperClient&)> reach;
    Location location;
  } cases[] = {
      {"before its greeting", [](HelperClient&) {}, Location::kPrinterOpen},
      {"before ready", [](HelperClient& c) { c.heard("TKPRINT 1\n", 0); }, Location::kPrinterOpen},
      {"while it takes the printout", [](HelperClient& c) { c.heard("TKPRINT 1\nready\n", 0); },
       Location::kPrinterWrite},
      {"at the end",
       [](HelperClient& c) {
         c.heard("TKPRINT 1\nready\n", 0);
         c.allSent();
       },
       Location::kPrinterClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built here and not by openRun(), because the first two cases end before the destination is
    // open.
    HelperClient client(kHelperTimings, false, 0, "");
    c.reach(client);
    client.ended(3 << 8);
    ASSERT_TRUE(client.failure().has_value());
    EXPECT_EQ(client.failure()->code, ErrorCode::kDeviceFault);
    EXPECT_EQ(client.failure()->location, c.location);
    EXPECT_EQ(client.failure()->detail,
              "the print helper exited with status 3 before the printout was done");
    EXPECT_EQ(client.phase(), Phase::kEnded);
  }
}

TEST(HelperClient, AHelperGivenUpOnEndsWithoutFailing) {
  HelperClient client = openRun();
  // A stop at 0 puts the cancel at 400, so the fail line at 450 comes from a helper already given
  // up on.
  client.stop(0);
  ASSERT_EQ(client.tick(kHelperTimings.stopGrace), Action::kCancel);
  EXPECT_TRUE(client.dropping());
  // What it says of its cancel is no failure of the printout.
  client.heard("fail 98 52 ended by signal Terminated\n", 450);
  client.ended(SIGTERM);
  EXPECT_TRUE(client.finished());
  EXPECT_FALSE(client.failure().has_value());
  EXPECT_EQ(client.deadline(), std::nullopt);
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

// HelperSink::abandon() sends SIGTERM unless leftToFinish() holds. A queue is left to finish
// unless the user stopped, a signal ends the program or its end was already being waited for. A
// PDF is left only when it was opened and has the whole printout, and no signal ends the program.
// After done, both are left in the cases here.
TEST(HelperClient, WhatAnAbandonedRunIsLeftToDo) {
  const struct {
    const char* what;
    bool pdf;
    std::function<void(HelperClient&)> reach;
    bool programEnding;
    bool finish;
    // Defaults to true, so that only the rows with a destination not yet open have to give it.
    bool opened = true;
  } cases[] = {
      {"a queue cut short by the program", false, [](HelperClient&) {}, false, true},
      {"a queue not yet open", false, [](HelperClient&) {}, false, true, false},
      {"a queue when a signal ends the program", false, [](HelperClient&) {}, true, false},
      {"a queue after a stop", false, [](HelperClient& c) { c.stop(10); }, false, false},
      {"a queue whose end was waited for", false, [](HelperClient& c) { c.allSent(); }, false,
       false},
      {"a PDF cut short by the program", true, [](HelperClient&) {}, false, false},
      {"a PDF in whole, its end waited for", true, [](HelperClient& c) { c.allSent(); }, false,
       true},
      {"a PDF in whole after a stop", true,
       [](HelperClient& c) {
         // Unlike a queue, a PDF that has everything is still left to finish after a stop.
         c.stop(10);
         c.allSent();
       },
       false, true},
      {"a PDF in whole before it began (a FIFO nobody opens)", true,
       [](HelperClient& c) { c.allSent(); }, false, false, false},
      {"a PDF in whole when a signal ends the program", true, [](HelperClient& c) { c.allSent(); },
       true, false},
      {"a PDF given up after a stop", true,
       [](HelperClient& c) {
         c.stop(10);
         EXPECT_EQ(c.tick(10 + kHelperTimings.stopGrace), Action::kCancel);
       },
       false, false},
      {"a queue that said done", false,
       [](HelperClient& c) {
         // Done outweighs even a signal that ends the program: there is nothing left to cancel.
         c.allSent();
         c.heard("done\n", 10);
       },
       true, true},
      {"a PDF that said done", true,
       [](HelperClient& c) {
         c.allSent();
         c.heard("done\n", 10);
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HelperClient client(kHelperTimings, c.pdf, 0, "");
    client.heard(c.opened ? "TKPRINT 1\nready\n" : "TKPRINT 1\n", 0);
    c.reach(client);
    EXPECT_EQ(client.leftToFinish(c.programEnding), c.finish);
  }
}

}  // namespace
}  // namespace tk
