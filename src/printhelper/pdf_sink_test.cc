/*
 * Prints short streams through PdfSink into a temporary folder and checks what file results. The
 * fixture's print() makes one whole printout (open, write, close) and returns the file's bytes;
 * readBack() then picks page count, page sizes, title and date out of those bytes by pattern, with
 * no PDF library. The tests of refusals and of abandoned printouts drive the sink themselves, and
 * look at the old file's text and at the folder's entries.
 */
#include "printhelper/pdf_sink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "printer/blocking_sink.h"
#include "testing/failure_of.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

// What the tests read back from a document: cairo writes these plainly.
struct Document {
  int pages = 0;
  std::vector<std::string> mediaBoxes;  // "W H" of each page, rounded
  std::string title;
  std::string creationDate;
};

// A field whose pattern is not found keeps its default (0 pages, no boxes, empty text), so a
// document that cannot be read shows up as a failed expectation in the test that asked.
Document readBack(const std::string& bytes) {
  Document doc;
  std::smatch m;
  if (std::regex_search(bytes, m,
                        std::regex(R"(/Type /Pages\s+/Kids \[[^\]]*\]\s+/Count (\d+))"))) {
    doc.pages = std::stoi(m[1]);
  }
  std::regex box(R"(/MediaBox \[ 0 0 ([0-9.]+) ([0-9.]+) \])");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box);
       it != std::sregex_iterator(); ++it) {
    // PDF sizes are in points and seldom whole: A4 is about 595.28 by 841.89, which reads here as
    // "595 842".
    doc.mediaBoxes.push_back(std::to_string(std::lround(std::stod((*it)[1]))) + " " +
                             std::to_string(std::lround(std::stod((*it)[2]))));
  }
  if (std::regex_search(bytes, m, std::regex(R"(/Title \(([^)]*)\))"))) doc.title = m[1];
  if (std::regex_search(bytes, m, std::regex(R"(/CreationDate \(([^)]*)\))"))) {
    doc.creationDate = m[1];
  }
  return doc;
}

class PdfSinkTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The system's paper setting must not decide what the tests see.
    ::setenv("PAPERCONF", "/nonexistent", 1);
    ::unsetenv("PAPERSIZE");
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  }
  void TearDown() override {
    ::unsetenv("PAPERCONF");
    ::unsetenv("SOURCE_DATE_EPOCH");
    TempFolderTest::TearDown();
  }

  // The folder is listed in no set order, which is harmless while tests expect a single name.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  // One printout of `stream` to out.pdf; gives the document's bytes.
  std::string print(const std::string& stream, PrintOptions options = {}, int widest = 83) {
    PdfSink sink(path("out.pdf"), std::move(options));
    blockingOpen(sink, "Thornkeeper rules", widest);
    blockingWrite(sink, stream.data(), stream.size());
    // The close has to come before the file is read: until then the name holds no new document.
    blockingClose(sink);
    return slurp(path("out.pdf"));
  }
};

// Each page is 55 lines and then a form feed on a line of its own. The line end after the last
// form feed must not begin a further page, so 3 pages here are 3 in the document.
std::string pagesOfLines(int pages) {
  std::string stream;
  for (int page = 1; page <= pages; ++page) {
    for (int line = 1; line <= 55; ++line) {
      stream += "   page " + std::to_string(page) + " \u2551 line " + std::to_string(line) + "\r\n";
    }
    stream += "\f\r\n";
  }
  return stream;
}

TEST_F(PdfSinkTest, OnePageForEachPrintedPage) {
  const std::pair<std::string, int> cases[] = {
      {"   one line\r\n   \f\r\n", 1},
      {pagesOfLines(3), 3},
      {"A\r\n\f\r\nB\r\n\f\r\n", 2},
      {"", 1},  // no page begun: the document still has one, blank
  };
  for (const auto& [stream, pages] : cases) {
    Document doc = readBack(print(stream));
    EXPECT_EQ(doc.pages, pages) << stream.substr(0, 40);
    EXPECT_EQ(doc.mediaBoxes.size(), static_cast<std::size_t>(pages));
  }
}

TEST_F(PdfSinkTest, DocumentInformationAndTheSameBytesEachTime) {
  std::string first = print(pagesOfLines(2));
  Document doc = readBack(first);
  EXPECT_EQ(doc.title, "Thornkeeper rules");
  EXPECT_NE(first.find("/Creator (thornkeeper "), std::string::npos);
  // These 14 digits are SetUp's 1700000000 seconds as a UTC time; whatever follows them is not
  // compared.
  EXPECT_EQ(doc.creationDate.substr(0, 14), "20231114221320");
  // The second printout replaces the first under the same name; the bytes can only match because
  // the creation time is fixed.
  EXPECT_EQ(print(pagesOfLines(2)), first);
}

TEST_F(PdfSinkTest, PaperAndOrientation) {
  // The announced width alone turns the paper: Letter is "612 792" at 83 columns and "792 612" at
  // 132. In the last case the paper is found in a list that names a tray first.
  const struct {
    std::vector<JobOption> options;
    int widest;
    const char* box;
  } cases[] = {
      {{}, 83, "595 842"},   // A4 by default, upright for a screen sheet
      {{}, 132, "842 595"},  // lying for the instructions
      {{{"media", "Letter"}}, 83, "612 792"},
      {{{"media", "legal"}}, 83, "612 1008"},
      {{{"media", "A5"}}, 83, "420 595"},
      {{{"media", "na_letter_8.5x11in"}}, 132, "792 612"},
      {{{"media", "tray-1,A3"}}, 83, "842 1191"},
  };
  for (const auto& c : cases) {
    Document doc = readBack(print("A\r\n", {1, c.options}, c.widest));
    ASSERT_EQ(doc.mediaBoxes.size(), 1u);
    EXPECT_EQ(doc.mediaBoxes[0], c.box) << (c.options.empty() ? "" : c.options[0].value);
  }
}

TEST_F(PdfSinkTest, SystemPaperSetting) {
  ::setenv("PAPERSIZE", "letter", 1);
  EXPECT_EQ(readBack(print("A")).mediaBoxes[0], "612 792");
  ::setenv("PAPERSIZE", "no-such-paper", 1);
  // An unknown name in the system's setting falls back to A4, whereas an unknown name given as the
  // media option is refused at open.
  EXPECT_EQ(readBack(print("A")).mediaBoxes[0], "595 842");
  ::unsetenv("PAPERSIZE");
  // PAPERSIZE is unset by now, so the file alone decides. The temporary stream closes at the end
  // of this statement, which puts the text on disk before the printout looks for it.
  std::ofstream(path("papersize")) << "# the system's paper\nlegal\n";
  ::setenv("PAPERCONF", path("papersize").c_str(), 1);
  EXPECT_EQ(readBack(print("A")).mediaBoxes[0], "612 1008");
  // -o media wins over the system's setting.
  EXPECT_EQ(readBack(print("A", {1, {{"media", "A4"}}})).mediaBoxes[0], "595 842");
}

TEST_F(PdfSinkTest, CopiesFollowOneAnotherEachFromANewPage) {
  // Ends part way down a page, as a stopped printout does.
  std::string stream = pagesOfLines(2) + "   stopped here\f\r\n";
  Document doc = readBack(print(stream, {3, {}}));
  // Two full pages and one begun make 3, times 3 copies; a copy that started on the unfinished
  // page would give fewer.
  EXPECT_EQ(doc.pages, 9);
  Document once = readBack(print(stream, {0, {}}));  // fewer than one copy is one
  EXPECT_EQ(once.pages, 3);
}

TEST_F(PdfSinkTest, RefusalsLeaveTheFileThatWasThere) {
  std::ofstream(path("out.pdf")) << "old";
  const struct {
    PrintOptions options;
    const char* detail;
  } cases[] = {
      {{1, {{"sides", "two-sided-long-edge"}}}, "takes only -o media=PAPER, number-up and prettyprint, not -o sides"},
      {{1, {{"media", "A4x"}}}, "unknown paper size 'A4x'"},
  };
  for (const auto& c : cases) {
    PdfSink sink(path("out.pdf"), c.options);
    // The constructor takes any options; it is the open that refuses them.
    auto failure = failureOf([&] { blockingOpen(sink, "Thornkeeper rules"); });
    ASSERT_TRUE(failure) << c.detail;
    EXPECT_EQ(failure->code, ErrorCode::kDeviceFault);
    EXPECT_EQ(failure->location, Location::kPrinterOpen);
    EXPECT_NE(failure->detail.find(path("out.pdf")), std::string::npos) << failure->detail;
    EXPECT_NE(failure->detail.find(c.detail), std::string::npos) << failure->detail;
  }
  EXPECT_EQ(slurp(path("out.pdf")), "old");
  // No partly written file may stay beside the old one either.
  EXPECT_EQ(entries(), std::vector<std::string>{"out.pdf"});
}

TEST_F(PdfSinkTest, AnAbandonedPrintoutLeavesNothing) {
  std::ofstream(path("out.pdf")) << "old";
  {
    // The inner scope makes the sink's destructor run, without a close, before the checks below
    // it.
    PdfSink sink(path("out.pdf"), {2, {}});
    blockingOpen(sink, "Thornkeeper rules");
    std::string stream = pagesOfLines(3);
    blockingWrite(sink, stream.data(), stream.size());
    sink.abandon();
    EXPECT_EQ(slurp(path("out.pdf")), "old");
    // The same destination takes the next printout.
    blockingOpen(sink, "Thornkeeper rules");
    blockingWrite(sink, "A\r\n", 3);
  }  // and this one is dropped with the sink
  EXPECT_EQ(slurp(path("out.pdf")), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.pdf"});
  print("new\r\n");
  EXPECT_EQ(readBack(slurp(path("out.pdf"))).pages, 1);
}

TEST_F(PdfSinkTest, MissingFolderFailsAtOpen) {
  PdfSink sink(path("missing/out.pdf"), {});
  auto failure = failureOf([&] { blockingOpen(sink, "Thornkeeper rules"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ErrorCode::kPathNotFound);
  EXPECT_EQ(failure->detail, path("missing/out.pdf") + ": no such folder");
  // The traits hold even though the open failed, as they do not depend on a document.
  EXPECT_FALSE(sink.traits().cp437);
  EXPECT_TRUE(sink.traits().widestLineFirst);
}

}  // namespace
}  // namespace tk
