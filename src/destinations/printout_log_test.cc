#include "destinations/printout_log.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/memory_platform.h"

namespace tk {
namespace {

TEST(PrintoutLog, EachPrintoutClosedWithItsPagesTitleAndJob) {
  PrintoutLog log;
  int job = 11;
  auto capture = std::make_unique<CapturePrinter>();
  CapturePrinter& printer = *capture;
  LoggedSink sink(std::move(capture), "table", log, [&] { return job; });
  ASSERT_TRUE(sink.tryOpen("Thornkeeper rules", 0));
  // Pages are the form feeds the destination took, however the bytes come.
  for (const char* piece : {"page 1\r\n\f", "page 2\r\n", "\f", "page 3\r\n\f"}) {
    sink.writeSome(piece, std::char_traits<char>::length(piece));
  }
  EXPECT_TRUE(log.empty());  // not before the printout is closed
  ASSERT_TRUE(sink.tryClose());
  ++job;
  ASSERT_TRUE(sink.tryOpen("Thornkeeper character sheet", 0));
  sink.writeSome("x\f", 2);
  sink.releaseReserve();  // stopped by the user
  ASSERT_TRUE(sink.tryClose());
  // A printout that fails to open is none.
  printer.refuseOpen = true;
  EXPECT_ANY_THROW(sink.tryOpen("Thornkeeper universe sheet", 0));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].title, "Thornkeeper rules");
  EXPECT_EQ(log[0].destination, "table");
  EXPECT_EQ(log[0].pages, 3u);
  EXPECT_EQ(log[0].jobId, 11);
  EXPECT_FALSE(log[0].stopped);
  EXPECT_EQ(log[1].pages, 1u);
  EXPECT_EQ(log[1].jobId, 12);
  EXPECT_TRUE(log[1].stopped);
}

// Pages as the printer ejects them: the instructions have no form feeds,
// and a page of 55 lines ends before the next line; a form feed right after
// a full page makes no blank page.
TEST(PrintoutLog, PagesOfLinesWithoutFormFeedsAreCounted) {
  const std::string line = "   a line of the printout\r\n";
  std::string fiftyFive;
  for (int n = 0; n < 55; ++n) fiftyFive += line;
  const struct {
    std::string bytes;
    int linesPerPage;
    std::uint64_t pages;
  } cases[] = {
      {fiftyFive + fiftyFive.substr(0, 49 * line.size()), 55, 2},  // 104 lines, no form feed
      {fiftyFive, 55, 1},
      {fiftyFive + line, 55, 2},
      {fiftyFive + "\f\r\n" + line, 55, 2},
      {fiftyFive + "\f\r\n", 55, 1},
      {fiftyFive + line + line, 57, 1},  // headed pages hold more lines
      {line + "   \f\r\n" + line, 55, 2},
      {"", 55, 0},
  };
  for (const auto& c : cases) {
    PrintoutLog log;
    LoggedSink sink(std::make_unique<CapturePrinter>(), "./out.txt", log);
    sink.countPagesOf(c.linesPerPage);
    ASSERT_TRUE(sink.tryOpen("Thornkeeper instructions", 0));
    // In uneven pieces, as a destination takes them.
    for (std::size_t at = 0; at < c.bytes.size(); at += 100) {
      sink.writeSome(c.bytes.data() + at, std::min<std::size_t>(100, c.bytes.size() - at));
    }
    ASSERT_TRUE(sink.tryClose());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pages, c.pages) << c.bytes.size() << " bytes, " << c.linesPerPage;
  }
}

TEST(PrintoutLog, ConfirmationsAsLpNamesJobs) {
  const std::pair<PrintoutRecord, std::string> jobs[] = {
      {{"Thornkeeper rules", "table", 12, 6, false}, "job table-12 sent to table: 6 pages"},
      {{"Thornkeeper rules", "", 3, 1, false}, "job 3 sent to the default queue: 1 page"},
      // The default queue by the name the helper told.
      {{"Thornkeeper rules", "", 3, 1, false, {}, "office"}, "job office-3 sent to office: 1 page"},
      {{"Thornkeeper rules", "ipp://127.0.0.1:631/printers/raw", 7, 2, false},
       "job 7 sent to ipp://127.0.0.1:631/printers/raw: 2 pages"},
      {{"Thornkeeper rules", "ipp://gm:secret@printer/ipp", 7, 2, false},
       "job 7 sent to ipp://gm:***@printer/ipp: 2 pages"},
      {{"Thornkeeper character sheet", "table", 4, 1, false, {}, "", 5},
       "job table-4 sent to table: 1 page, 5 copies"},
      // An instance's jobs are its queue's.
      {{"Thornkeeper rules", "raw/duplex", 6, 1, false}, "job raw-6 sent to raw/duplex: 1 page"},
  };
  for (const auto& [record, text] : jobs) EXPECT_EQ(jobConfirmation(record), text);
  const std::pair<PrintoutRecord, std::string> lines[] = {
      {{"Thornkeeper rules", "table", 12, 6, false},
       "Thornkeeper rules to table: 6 pages, job table-12"},
      {{"Thornkeeper instructions", "./out\x1b.txt", 0, 2, true},
       "Thornkeeper instructions to ./out\\x1B.txt: 2 pages (stopped)"},
      {{"Thornkeeper rules", "table", 12, 6, false, {}, "", 2},
       "Thornkeeper rules to table: 6 pages, 2 copies, job table-12"},
      {{"Thornkeeper rules", "raw/duplex", 12, 6, false},
       "Thornkeeper rules to raw/duplex: 6 pages, job raw-12"},
  };
  for (const auto& [record, text] : lines) EXPECT_EQ(printoutLine(record), text);
}

}  // namespace
}  // namespace tk
