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

TEST_F(TrapTest, EveryFailureOfTheSessionOutlivesTheRestartsAndLaterPrintouts) {
  addSheet("TKSUPT1", "line 1\n");
  platform.printerSink.refuseOpen = true;
  bool fixed = false;
  watch = [&] {
    // Back at the title screen after the restart, the failure is still
    // known; then the printer is set right for the next printout.
    if (!fixed && !program.failures.empty() && shows(kTitleLine)) {
      platform.printerSink.refuseOpen = false;
      fixed = true;
    }
  };
  type({"r", "p"});
  typeWhenShown(kTroubleLine, charKey(kEnter));
  typeWhenShown(kTitleLine, "r");
  typeWhenShown("S-Screen", "p");
  typeWhenShown(kTitleLine, "c");  // TKSUPT2 is missing
  typeWhenShown("S-Screen", "s");
  typeWhenShown("Dangerous error 53", charKey(kEnter));
  typeWhenShown(kTitleLine, "q");
  EXPECT_EQ(run().status, 0);
  EXPECT_TRUE(fixed);
  EXPECT_EQ(platform.printerSink.jobsClosed, 1);
  // The printout that failed, then the report on the screen, each with its
  // trap and its cause; the printout that went through is none of them.
  ASSERT_EQ(program.failures.size(), 2u);
  EXPECT_EQ(program.failures[0].trap, Trap::kPrinter);
  EXPECT_EQ(program.failures[0].failure.code, ErrorCode::kDeviceFault);
  EXPECT_EQ(program.failures[0].failure.detail, "printer off");
  EXPECT_EQ(program.failures[1].trap, Trap::kGeneral);
  EXPECT_EQ(program.failures[1].failure.code, ErrorCode::kFileNotFound);
  EXPECT_EQ(program.failures[1].failure.location, Location::kSheetOpen);
}

TEST_F(TrapTest, TheTroubleScreenTellsTheCauseBelowItsFiveLines) {
  addSheet("TKSUPT1", "line 1\n");
  platform.printerSink.refuseOpen = true;
  type({"r", "p"});
  typeWhenShown(kTroubleLine, "q");
  bool seen = false;
  watch = [&] {
    if (seen || !shows(kTroubleLine)) return;
    seen = true;
    EXPECT_EQ(trimmed(5), kEnterPrompt);
    EXPECT_EQ(trimmed(6), "");
    EXPECT_EQ(trimmed(7), "Printer off (error 25).");
    for (int col = 1; col <= 23; ++col) {
      EXPECT_EQ(platform.screen().at(7, col).fg, 7);
      EXPECT_EQ(platform.screen().at(7, col).bg, 0);
    }
  };
  typeWhenShown(kTitleLine, "q");
  run();
  EXPECT_TRUE(seen);
}

TEST(CauseLine, ASentenceWithItsCodeCutToOneRow) {
  const std::string longCause(100, 'x');
  const std::pair<Failure, std::string> cases[] = {
      {{ErrorCode::kDeviceFault, Location::kPrinterOpen,
        "the print service at localhost:631 is not running"},
       "The print service at localhost:631 is not running (error 25)."},
      // Only the first line, without its blanks doubled or its full stop.
      {{ErrorCode::kDeviceFault, Location::kPrinterClose, "lp:  ended with 1.\nlp: no queue\n"},
       "lp: ended with 1 (error 25)."},
      // A command, a file name or a name in capitals keeps its letters.
      {{ErrorCode::kDeviceFault, Location::kPrinterClose, "cat > /x: exited with status 1"},
       "cat > /x: exited with status 1 (error 25)."},
      {{ErrorCode::kFileNotFound, Location::kSheetOpen, "TKSUPT1 is in none of the folders"},
       "TKSUPT1 is in none of the folders (error 53)."},
      {{ErrorCode::kFileNotFound, Location::kInstructOpen, ""}, "Error 53."},
      // No password on the screen either.
      {{ErrorCode::kDeviceFault, Location::kPrinterClose, "curl -T - ftp://me:pw@host/f: exited"},
       "curl -T - ftp://me:***@host/f: exited (error 25)."},
      // Control codes and characters outside code page 437 as '?'; the
      // code page's own (an accented letter) as its code.
      {{ErrorCode::kDeviceIo, Location::kPrinterWrite, "/dev/lp\x1b[2J caf\xc3\xa9 \xe2\x80\x9c"},
       "/dev/lp?[2J caf\x82 ? (error 57)."},
      // A hint in brackets that does not fit goes whole; a short one stays.
      {{ErrorCode::kDeviceFault, Location::kPrinterOpen,
        "the print service at 127.0.0.1:43527 is not running (a name without / or . in front "
        "is a print queue; for a file, write ./raw)"},
       "The print service at 127.0.0.1:43527 is not running (error 25)."},
      {{ErrorCode::kDeviceFault, Location::kPrinterOpen, "no queue (try lpstat)"},
       "No queue (try lpstat) (error 25)."},
      {{ErrorCode::kDiskFull, Location::kPrinterWrite, longCause},
       std::string(33, 'x') + "..." + std::string(32, 'x') + " (error 61)."},
      // A cut takes the middle: what failed and how both stay.
      {{ErrorCode::kDeviceFault, Location::kPrinterClose,
        "cat >/dev/null; echo no paper in tray 2 >&2; exit 2: exited with status 2"},
       "cat >/dev/null; echo no paper in ...&2; exit 2: exited with status 2 (error 25)."},
  };
  for (const auto& [failure, text] : cases) {
    EXPECT_EQ(causeLine(failure), text);
    EXPECT_LE(causeLine(failure).size(), 80u);
  }
  // A cause that just fits is not cut.
  Failure fits{ErrorCode::kDiskFull, Location::kPrinterWrite, std::string(68, 'y')};
  EXPECT_EQ(causeLine(fits), std::string(68, 'y') + " (error 61).");
  // One more, and it is cut.
  fits.detail += 'y';
  EXPECT_EQ(causeLine(fits), std::string(33, 'y') + "..." + std::string(32, 'y') + " (error 61).");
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
