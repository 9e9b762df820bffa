#include "shell/start_up.h"

#include <gtest/gtest.h>

#include "reading/sheet_codec.h"
#include "testing/program_case.h"

namespace tk {
namespace {

// Every value gets a number or text that is not its start value, and a
// sheet is open.
void useEverything(ProgramCase& run) {
  Program& program = run.program;
  run.startWithSheet("TKSUPT1", encodeSheet("one line\n").bytes);
  program.sheet = openSheet(run.platform.files(), "TKSUPT1");
  ProgramValues& values = program.values;
  values.bannerColour = 9;
  values.menuKey.assign(1, 'R');  // g++ 12 warns wrongly about = "R" when optimising
  values.pageNumber = 4;
  values.lineCounter = 17;
  values.armedTrap = Trap::kPrinter;
}

TEST(Restart, ClosesTheFilesAndSetsEveryValueBack) {
  ProgramCase run;
  useEverything(run);
  Program& program = run.program;
  restartProgram(program);
  EXPECT_FALSE(program.sheet.has_value());
  EXPECT_FALSE(program.textFile.has_value());
  const ProgramValues& values = program.values;
  EXPECT_EQ(values.normalFg, 0);
  EXPECT_EQ(values.highlightBg, 0);
  EXPECT_EQ(values.bannerColour, 0);
  EXPECT_EQ(values.sheetFileName, "");
  EXPECT_EQ(values.menuKey, "");
  EXPECT_EQ(values.pageNumber, 0);
  EXPECT_EQ(values.lineCounter, 0);
  EXPECT_EQ(values.armedTrap, Trap::kNone);
  EXPECT_EQ(program.printer.lineWidth(), 0);
  // Start-up then sets what it owns again.
  EXPECT_EQ(startProgram(program), Next::kTitleScreen);
  EXPECT_EQ(values.normalFg, 7);
  EXPECT_EQ(values.normalBg, 0);
  EXPECT_EQ(values.highlightFg, 0);
  EXPECT_EQ(values.highlightBg, 7);
  EXPECT_EQ(values.armedTrap, Trap::kGeneral);
  EXPECT_EQ(program.printer.lineWidth(), 132);
}

}  // namespace
}  // namespace tk
