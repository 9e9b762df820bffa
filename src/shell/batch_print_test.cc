#include "shell/batch_print.h"

#include <gtest/gtest.h>

#include "reading/sheet_codec.h"
#include "testing/program_case.h"

namespace tk {
namespace {

TEST(BatchPrint, AFileThatALaterPartReadsIsRefusedBeforeTheFirstPart) {
  ProgramCase run;
  MemoryPlatform& p = run.platform;
  p.fileSystem.add("TKSUPT1", encodeSheet("rules\n").bytes);
  p.fileSystem.add("INSTRUCT.DOC", "one\r\n");
  p.fileSystem.add("CATALOG", "cat\r\n");
  p.fileSystem.addPath("./catalog", "CATALOG");
  p.printerSink.appendsTo = "./catalog";
  std::string error;
  EXPECT_EQ(printInBatch(run.program, {"rules", "instructions"}, {}, error), 1);
  EXPECT_EQ(p.printerSink.bytes, "");
  EXPECT_TRUE(p.printerSink.titles.empty());
  EXPECT_EQ(error,
            "./catalog is CATALOG, an instruction file being printed; error 54 at location 51.");
}

// A sheet of the pack that is nowhere: nothing of the pack is sent, not
// even the parts before it.
TEST(BatchPrint, APackWithASheetMissingSendsNothing) {
  ProgramCase run;
  MemoryPlatform& p = run.platform;
  p.fileSystem.add("TKSUPT1", encodeSheet("rules\n").bytes);
  std::string error;
  EXPECT_EQ(printInBatch(run.program, {"rules", "sequence"}, {}, error), 1);
  EXPECT_EQ(p.printerSink.bytes, "");
  EXPECT_TRUE(p.printerSink.titles.empty());
  EXPECT_NE(error.find("at location 31"), std::string::npos) << error;
}

// -o prettyprint on a printout of several parts: each page's header
// counts it among all the printout's pages, as --pages does, under the
// part's own title; a printout of one part counts its own.
TEST(BatchPrint, PageHeadersCountAcrossEveryPart) {
  ProgramCase run;
  MemoryPlatform& p = run.platform;
  std::string twoPages;
  for (int i = 0; i < 56; ++i) twoPages += "line\n";
  p.fileSystem.add("TKSUPT1", encodeSheet(twoPages).bytes);
  p.fileSystem.add("TKSUPT2", encodeSheet("me\n").bytes);
  const PrintoutPaging paging{true, "2027-01-03", "", false};
  auto headers = [&](const std::vector<std::string>& parts) {
    PrintoutMeasure measure;
    std::string error;
    EXPECT_EQ(measureInBatch(p, PrinterCharset::kAuto, false, paging, parts, measure, error), 0)
        << error;
    p.printerSink.bytes.clear();
    run.program.paging = paging;
    EXPECT_EQ(printInBatch(run.program, parts, measure, error), 0) << error;
    std::vector<std::string> found;
    const std::string& bytes = p.printerSink.bytes;
    for (std::size_t at = bytes.find("2027-01-03"); at != std::string::npos;
         at = bytes.find("2027-01-03", at + 1)) {
      std::size_t end = bytes.find('\r', at);
      std::string line = bytes.substr(at, end - at);
      // The title and the page, without the blanks that centre them.
      std::string words;
      for (std::size_t i = 11; i < line.size(); ++i) {
        if (line[i] != ' ' || (!words.empty() && words.back() != ' ')) words += line[i];
      }
      found.push_back(words);
    }
    return found;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(headers({"rules", "character", "rules"}),
            (Lines{"Thornkeeper rules Page 1 of 5", "Thornkeeper rules Page 2 of 5",
                   "Thornkeeper character sheet Page 3 of 5", "Thornkeeper rules Page 4 of 5",
                   "Thornkeeper rules Page 5 of 5"}));
  EXPECT_EQ(headers({"character"}), (Lines{"Thornkeeper character sheet Page 1 of 1"}));
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

// Parts of 6, 1 and 2 pages: rules on 1-6, character on 7, instructions on
// 8-9 of the whole printout.
TEST(BatchPrint, EachPartIsBookmarkedWhereItBeginsInThePagesSent) {
  const std::vector<std::string> parts = {"rules", "character", "instructions"};
  PrintoutMeasure measure;
  measure.pages = 9;
  measure.pagesAfterPart = {6, 7, 9};
  using Marks = std::vector<std::pair<std::uint64_t, std::string>>;
  auto marks = [&](const std::vector<PageRange>& pages) {
    Marks got;
    for (const PrintPart& part : bookmarkedParts(parts, measure, pages)) {
      got.push_back({part.firstPage, part.title});
    }
    return got;
  };
  const std::string rules = "Thornkeeper rules", character = "Thornkeeper character sheet",
                    instructions = "Thornkeeper instructions";
  EXPECT_EQ(marks({}), (Marks{{1, rules}, {7, character}, {8, instructions}}));
  // From page 4: rules' 4-6 are sent first.
  EXPECT_EQ(marks({{4, 0}}), (Marks{{1, rules}, {4, character}, {5, instructions}}));
  // Page 7 alone: the character sheet only.
  EXPECT_EQ(marks({{7, 7}}), (Marks{{1, character}}));
  // The last page of the rules and the instructions' second page.
  EXPECT_EQ(marks({{6, 6}, {9, 9}}), (Marks{{1, rules}, {2, instructions}}));
  // One part: its title is the PDF's one bookmark, made by the PDF itself.
  EXPECT_TRUE(bookmarkedParts({"rules"}, {6, 83, {6}}, {}).empty());
}

}  // namespace
}  // namespace tk

#include "shell/batch_platform.h"

namespace tk {
namespace {

TEST(BatchProgressLine, PartPageAndPagesGrouped) {
  int page = 1204;
  const struct {
    const char* part;
    int page;
    std::uint64_t pages;
    const char* line;
  } cases[] = {
      {"rules", 1204, 4059, "Printing rules: page 1,204 of 4,059"},
      {"character", 1, 1, "Printing character: page 1 of 1"},
      {"universe", 999, 1000, "Printing universe: page 999 of 1,000"},
      {"universe", 1234567, 0, "Printing universe: page 1,234,567"},
      {"instructions", 0, 0, "Printing instructions"},
  };
  for (const auto& c : cases) {
    page = c.page;
    EXPECT_EQ(progressLine({c.part, &page, c.pages}), c.line);
  }
  EXPECT_EQ(progressLine({"rules", nullptr, 3}), "Printing rules");
}

// Three less: the echo of a Ctrl-C ("^C") still fits after it, so that the
// line is cleared when the program ends.
TEST(BatchProgressLine, CutToThreeLessThanTheTerminalsWidth) {
  const std::string waiting = "Printing rules: page 6 of 6, waiting for the printer at ipp://h/p";
  const struct {
    std::string line;
    int columns;
    std::string fitted;
  } cases[] = {
      {"Printing rules", 17, "Printing rules"},
      {"Printing rules", 16, "Printing rule"},
      {waiting, 40, waiting.substr(0, 37)},
      // Not told: 80 columns.
      {waiting + std::string(30, 'x'), 0, (waiting + std::string(30, 'x')).substr(0, 77)},
      // Characters, not bytes: "é" is two bytes and one column.
      {"Printing \xC3\xA9t\xC3\xA9", 0, "Printing \xC3\xA9t\xC3\xA9"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9"},
      // A terminal too narrow for anything keeps one character.
      {"Printing rules", 2, "P"},
  };
  for (const auto& c : cases) EXPECT_EQ(fittedToWidth(c.line, c.columns), c.fitted) << c.line;
}

}  // namespace
}  // namespace tk
