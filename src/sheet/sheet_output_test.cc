#include "sheet/sheet_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "printer/page_range.h"
#include "reading/sheet_codec.h"
#include "reading/sheet_layout.h"
#include "testing/program_case.h"
#include "testing/program_fixture.h"

namespace tk {
namespace {

// The pages the program itself gives: sheets of paper as a line printer
// and the PDF pager fill them from the printout, and the screens of the
// view (one per page prompt, and the last with the ENTER prompt).
struct ProgramPages {
  std::uint64_t printed = 0;
  std::uint64_t screens = 0;
};

ProgramPages pagesOfTheProgram(const std::string& text) {
  ProgramPages pages;
  for (const char* device : {"S", "P"}) {
    ProgramCase run;
    MemoryPlatform& p = run.platform;
    Program& prog = run.program;
    run.startWithSheet("TKSUPT1", encodeSheet(text).bytes);
    p.type(device);
    // Each prompt of the view is answered once, while it shows.
    bool answered = false;
    p.onPoll = [&](MemoryPlatform& pp) {
      std::string row = prog.screen().rowCodes(24);
      bool page = row.find("Press C to continue") != std::string::npos;
      bool end = row.find("Press ENTER") != std::string::npos;
      if ((page || end) && !answered) {
        ++pages.screens;
        pp.type(page ? Key("c") : charKey(kEnter));
      }
      answered = page || end;
    };
    EXPECT_EQ(outputSheet(prog), Next::kRestart);
    if (device == std::string("P")) {
      PageSplitter paper;
      for (char byte : p.printerSink.bytes) paper.take(byte);
      pages.printed = paper.pages();
    }
  }
  return pages;
}

TEST(SheetLayout, AgreesWithTheProgramsOwnPaging) {
  const std::string texts[] = {
      "",
      numberedLines(22),
      numberedLines(55),
      numberedLines(54) + "last",
      numberedLines(59),
      numberedLines(22) + "\fafter\n",
      numberedLines(30) + "\f\n" + numberedLines(60) + "\f",
      "a\fb\fc\n\n\f",
      std::string(300, 'w') + "\n" + numberedLines(70),
      std::string(10000, 'w') + "\n",
      std::string(129 * 2 + 132 * 2, 'w') + "\n" + numberedLines(50),  // 4 lines of paper
      std::string(129 * 2 + 132 * 3, 'w') + "\n" + numberedLines(50) + "\f" + numberedLines(3),
      numberedLines(53) + std::string(400, 'w') + "\n" + numberedLines(60),
  };
  for (const std::string& text : texts) {
    SheetLayout layout;
    SheetDecoder decoder;
    std::string decoded;
    decoder.decode(encodeSheet(text).bytes, decoded);
    layout.take(decoded);
    layout.finish();
    ProgramPages pages = pagesOfTheProgram(text);
    const std::string name = testing::PrintToString(text.substr(0, 40));
    EXPECT_EQ(layout.printedPages(), pages.printed) << name;
    EXPECT_EQ(layout.screenPages(), pages.screens) << name;
  }
}

}  // namespace
}  // namespace tk
