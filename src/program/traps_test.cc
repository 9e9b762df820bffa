/*
 * Checks the two texts made from a failure directly, then plays the program against a simulated
 * platform to see which trap a failure reaches and what the screen, the colours and
 * lastPrinterFailure hold afterwards. Most tests first set up files, keys and faults, with some
 * keys held back until a given text shows, and then let run() play it all. A `watch` function
 * looks at the screen during the run and changes the platform at a chosen moment, so it has to be
 * in place before run(). One test calls deliverFailure itself instead.
 */
#include "program/traps.h"

#include <gtest/gtest.h>

#include "reading/sheet_reader.h"
#include "testing/program_fixture.h"

namespace tk {
namespace {

const char* const kEnterPrompt = "Press ENTER to continue.";
// Only the start of the first line that printerTrap writes, which goes on after two blanks;
// comparisons with a screen row therefore look for it as a prefix.
const char* const kTroubleLine = "Something is preventing printout.";
const char* const kTitleLine = "The ultimate role-playing game";

TEST(ErrorReport, CodeAndLocationWithTheirBlanks) {
  const std::pair<Failure, std::string> cases[] = {
      {{ErrorCode::kInternal, Location::kConsole, ""}, "Dangerous error 5  in 11 ."},
      {{ErrorCode::kFileNotFound, Location::kSheetOpen, ""}, "Dangerous error 53  in 31 ."},
      {{ErrorCode::kTerminalGone, Location::kPrinterClose, ""}, "Dangerous error 99  in 53 ."},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(errorReport(failure), text);
}

TEST(FailureSentence, CauseOnceThenCodeAndLocation) {
  // The cause ends at the first newline. " the job  was refused . " loses its doubled blank, then
  // the last blank, the full stop and the blank before that, while text from the newline on is
  // copied unchanged.
  const std::pair<Failure, std::string> cases[] = {
      {{ErrorCode::kDiskFull, Location::kPrinterWrite, "/dev/full: No space left on device"},
       "/dev/full: No space left on device; error 61 at location 52."},
      {{ErrorCode::kFileNotFound, Location::kSheetOpen, ""}, "error 53 at location 31."},
      // Blanks doubled or at the ends, and a full stop of its own, go.
      {{ErrorCode::kDeviceFault, Location::kPrinterOpen, " the job  was refused . "},
       "the job was refused; error 25 at location 51."},
      // A printer command's own lines follow the sentence as they were.
      {{ErrorCode::kDeviceFault, Location::kPrinterClose, "lp: ended with 1\nlp:  no queue\n"},
       "lp: ended with 1; error 25 at location 53.\nlp:  no queue\n"},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(failureSentence(failure), text);
}

class TrapTest : public ProgramTest {};

TEST_F(TrapTest, TheLastPrintoutsFailureOutlivesTheRestartUntilTheNextPrintout) {
  addSheet("TKSUPT1", "line 1\n");
  platform.printerSink.refuseOpen = true;
  bool fixed = false;
  watch = [&] {
    // Back at the title screen after the restart, the failure is still
    // known; then the printer is set right for the next printout.
    if (!fixed && program.lastPrinterFailure && shows(kTitleLine)) {
      EXPECT_EQ(program.lastPrinterFailure->code, ErrorCode::kDeviceFault);
      EXPECT_EQ(program.lastPrinterFailure->detail, "printer off");
      // The printer is mended only once the title screen is back, so the first printout is sure to
      // fail and the second to find it working.
      platform.printerSink.refuseOpen = false;
      fixed = true;
    }
  };
  type({"r", "p"});
  typeWhenShown(kTroubleLine, charKey(kEnter));
  typeWhenShown(kTitleLine, "r");
  typeWhenShown("S-Screen", "p");
  typeWhenShown(kTitleLine, "q");
  EXPECT_EQ(run().status, 0);
  EXPECT_TRUE(fixed);
  // The refused printout closes no job, so the one counted is the second. Arming the printer trap
  // for that printout cleared the old failure, and no new one replaced it.
  EXPECT_EQ(platform.printerSink.jobsClosed, 1);
  EXPECT_FALSE(program.lastPrinterFailure);
}

TEST_F(TrapTest, TheGeneralErrorTrapLeavesTheLastPrintoutAlone) {
  type({"r", "s"});  // TKSUPT1 is missing
  typeWhenShown("Dangerous error 53", charKey(kEnter));
  typeWhenShown(kTitleLine, "q");
  run();
  EXPECT_FALSE(program.lastPrinterFailure);
}

TEST_F(TrapTest, GeneralReportOnRow25KeepsThePageThenTheTitleScreen) {
  // The sheet shrinks while it is shown: the read past the first piece fails.
  addSheet("TKSUPT1", "line 1\n" + std::string(ReadingState::kWindowSize + 4464, 'x') + "\n");
  bool shrunk = false;
  watch = [&] {
    // Row 2 full of x shows that the first piece has been read. The line is longer than
    // kWindowSize, so the view still needs a later read, and that one meets the shortened file.
    if (!shrunk && program.sheet && trimmed(2) == std::string(80, 'x')) {
      platform.fileSystem.contents()["TKSUPT1"].resize(10);
      shrunk = true;
    }
  };
  // The title screen that follows closes the sheet the view left open.
  bool sheetOpenAtTitle = false;
  // The capture copies the first function before `watch` is replaced. Calling `watch` itself from
  // in here would recurse without end.
  watch = [&, shrinkIt = watch] {
    shrinkIt();
    if (shrunk && shows("The ultimate")) sheetOpenAtTitle |= program.sheet.has_value();
  };
  type({"r", "s"});
  typeWhenShown(kEnterPrompt, "x");
  typeWhenShown(kEnterPrompt, extendedKey(kF1));
  typeWhenShown(kEnterPrompt, charKey(kEnter));
  platform.idlePollsBeforeEnd = 0;
  run();
  // The report waits for ENTER alone: x and F1 are each answered without ending it, and the third
  // key does.
  ASSERT_EQ(answered.size(), 3u);
  EXPECT_FALSE(sheetOpenAtTitle);
  Screenshot report = answered[0];
  EXPECT_EQ(report[24], "Dangerous error 62  in 32 .");
  EXPECT_EQ(report[22], std::string(80, 'x'));
  EXPECT_EQ(report[23].substr(28, 24), kEnterPrompt);
  EXPECT_EQ(platform.beeps, 3 + 2);
  // After ENTER the title screen, not a restart: the colours go on.
  EXPECT_EQ(titleColours, (std::vector<int>{1, 2}));
  EXPECT_EQ(program.values.armedTrap, Trap::kGeneral);
}

TEST_F(TrapTest, ReportIsWrittenInTheColoursOfTheFailureAndDoesNotScroll) {
  program.screen().setColours(4, 1);
  program.screen().moveTo(1, 1);
  program.screen().write("top row");
  startProgram(program);
  // Set again after the start, so that the colours checked below do not depend on what
  // startProgram leaves.
  program.screen().setColours(4, 1);
  type({charKey(kEnter)});
  EXPECT_EQ(deliverFailure(program, {ErrorCode::kDeviceIo, Location::kKeyboard, ""}),
            Next::kTitleScreen);
  EXPECT_EQ(trimmed(1), "top row");
  EXPECT_EQ(trimmed(25), "Dangerous error 57  in 12 .");
  EXPECT_EQ(program.screen().at(25, 1).fg, 4);
  EXPECT_EQ(program.screen().at(25, 1).bg, 1);
  // The report is 27 characters long, so column 28 is the first cell after it.
  EXPECT_EQ(program.screen().at(25, 28).code, ' ');
}

TEST_F(TrapTest, FailureWhileTheTroubleScreenWaitsGoesToTheGeneralReport) {
  platform.fileSystem.add("CATALOG", "");
  type({"p", "p"});  // INSTRUCT.DOC is missing
  // The trouble text stays on the screen under the report on row 25. Without this flag the watch
  // would go on making reads fail, and the report could not get its ENTER.
  bool failed = false;
  watch = [&] {
    if (!failed && shows(kTroubleLine)) {
      platform.failingReads = 1;
      failed = true;
    }
  };
  typeWhenShown("Dangerous error", charKey(kEnter));
  platform.idlePollsBeforeEnd = 0;
  run();
  ASSERT_EQ(answered.size(), 1u);
  Screenshot screen = answered[0];
  EXPECT_EQ(screen[0].rfind(kTroubleLine, 0), 0u);
  EXPECT_EQ(screen[24], "Dangerous error 57  in 12 .");
  // The title screen follows, not a restart.
  EXPECT_EQ(titleColours, (std::vector<int>{1, 2}));
}

TEST_F(TrapTest, FailureDuringTheGeneralReportEndsTheProgram) {
  type({"r", "s"});  // TKSUPT1 is missing
  watch = [&] {
    // No flag here: the read that fails has to be the report's own wait for ENTER.
    // generalErrorTrap does not catch it, so the run ends with this second failure and not with
    // error 53.
    if (shows("Dangerous error 53")) platform.failingReads = 1;
  };
  ProgramEnd end = run();
  EXPECT_EQ(end.status, 3);
  ASSERT_TRUE(end.failure);
  EXPECT_EQ(end.failure->code, ErrorCode::kDeviceIo);
}

}  // namespace
}  // namespace tk
