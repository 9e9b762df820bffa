/*
 * Checks the text that passes between the program and its print helper, first the status lines and
 * then the helper's command line. Round trips send a value through the writer and back through the
 * parser, while literal strings pin the written form itself. The reader is fed the same stream in
 * pieces of different sizes, because a pipe may split it anywhere. Limits are tested on both sides
 * of their last accepted value, and malformed input has to be refused, not half understood.
 */
#include "printer/helper_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tk {
namespace {

// Stands in for StatusReader, which removes the line end before a line reaches parseStatusLine.
// The line must not be empty.
std::string withoutLineEnd(std::string line) {
  EXPECT_EQ(line.back(), '\n');
  line.pop_back();
  return line;
}

TEST(HelperProtocol, ReadsEveryLineTheHelperWrites) {
  StatusEvent hello = parseStatusLine(withoutLineEnd(helloLine()));
  EXPECT_EQ(hello.kind, StatusKind::kHello);
  EXPECT_EQ(hello.number, kHelperProtocolVersion);
  EXPECT_EQ(parseStatusLine(withoutLineEnd(readyLine())).kind, StatusKind::kReady);
  EXPECT_EQ(parseStatusLine(withoutLineEnd(doneLine())).kind, StatusKind::kDone);
  // Without a place the number is the end of the line, and the text has to come back empty instead
  // of making the line bad.
  StatusEvent job = parseStatusLine(withoutLineEnd(jobLine(4711)));
  EXPECT_EQ(job.kind, StatusKind::kJob);
  EXPECT_EQ(job.number, 4711);
  EXPECT_EQ(job.text, "");
  job = parseStatusLine(withoutLineEnd(jobLine(12, "office")));
  EXPECT_EQ(job.kind, StatusKind::kJob);
  EXPECT_EQ(job.number, 12);
  EXPECT_EQ(job.text, "office");
  StatusEvent wait = parseStatusLine(withoutLineEnd(waitLine("the print queue \"raw\"")));
  EXPECT_EQ(wait.kind, StatusKind::kWait);
  EXPECT_EQ(wait.text, "the print queue \"raw\"");
  // The line break inside the remark must travel escaped, or the remark would end there and its
  // second half would count as another line.
  StatusEvent note = parseStatusLine(withoutLineEnd(noteLine("PAPERSIZE=\"bogus\"\nis no paper")));
  EXPECT_EQ(note.kind, StatusKind::kNote);
  EXPECT_EQ(note.text, "PAPERSIZE=\"bogus\"\nis no paper");
  StatusEvent fail = parseStatusLine(withoutLineEnd(
      failLine(ErrorCode::kDeviceTimeout, Location::kPrinterClose, "no answer in 30 s")));
  EXPECT_EQ(fail.kind, StatusKind::kFail);
  EXPECT_EQ(fail.code, ErrorCode::kDeviceTimeout);
  EXPECT_EQ(fail.location, Location::kPrinterClose);
  EXPECT_EQ(fail.text, "no answer in 30 s");
}

// Literal text is compared here because a round trip would still pass if writer and parser changed
// together, while a program and a helper built apart would no longer understand each other. The 25
// and 51 are the values of the two enumerators, so renumbering either one breaks this test as
// well.
TEST(HelperProtocol, TheFormIsFixed) {
  EXPECT_EQ(helloLine(), "TKPRINT 1\n");
  EXPECT_EQ(jobLine(12, "office"), "job 12 office\n");
  EXPECT_EQ(jobLine(12, ""), "job 12\n");
  EXPECT_EQ(failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, "refused"),
            "fail 25 51 refused\n");
  // A cause from a printer's message stays on its one line.
  EXPECT_EQ(waitLine("a\nb\tc\\d"), "wait a\\x0Ab\\x09c\\\\d\n");
  // An empty cause would be refused on reading, so the writer puts a stock text in its place.
  EXPECT_EQ(failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, ""),
            "fail 25 51 no cause given\n");
  // The cause is cut to 960 bytes; with "fail 25 51 " before it and the line end after it the line
  // has 972.
  std::string longCause(5000, 'x');
  EXPECT_LT(failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, longCause).size(),
            kLongestStatusLine);
}

// Near misses of valid lines: a keyword without its value, a number with a sign, a leading zero or
// a letter after it, words after a line that takes none, capitals in lower case. "job 99999999"
// fails for having more than six digits, and "fail 25 51" for its missing cause.
TEST(HelperProtocol, GarbageIsBad) {
  const std::vector<std::string> lines = {
      "",
      "TKPRINT",
      "TKPRINT x",
      "TKPRINT 01",
      "tkprint 1",
      "ready ",
      "readyx",
      "done now",
      "job",
      "job -3",
      "job 12a",
      "job x office",
      "job 0",
      "wait",
      "note",
      "notes x",
      "fail",
      "fail 25",
      "fail 25 51",
      "fail x 51 y",
      "fail 25 51x cause",
      "HTTP/1.1 200 OK",
      "\x01\x02",
      "job 99999999",
  };
  for (const std::string& line : lines) {
    EXPECT_EQ(parseStatusLine(line).kind, StatusKind::kBad) << line;
  }
  // 1024 bytes without a line end are one too many, so the length check refuses them before any
  // keyword is looked at.
  EXPECT_EQ(parseStatusLine(std::string(kLongestStatusLine, 'w')).kind, StatusKind::kBad);
}

TEST(HelperProtocol, ReaderSplitsLinesArrivingInAnyPieces) {
  std::string stream = helloLine() + readyLine() + jobLine(7) + doneLine();
  // Bytes one at a time leave a line unfinished over many feeds. Pieces of three put the
  // greeting's line end and the "re" of "ready" into one feed, and the whole stream delivers four
  // lines at once, which is why nextLine is called until it has none.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, stream.size()}) {
    StatusReader reader;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_TRUE(reader.feed(stream.substr(at, piece)));
      while (auto line = reader.nextLine()) lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"TKPRINT 1", "ready", "job 7", "done"})) << piece;
    // The stream ends with a line end, so nothing may be left waiting.
    EXPECT_FALSE(reader.partial());
  }
}

TEST(HelperProtocol, ReaderBoundsLinesAndFloods) {
  StatusReader reader;
  // 1034 bytes without a line end: the first 1024 come out as a garbage line, and the other 10
  // stay pending, too few to be cut and without an end to make them a line.
  ASSERT_TRUE(reader.feed(std::string(kLongestStatusLine + 10, 'z')));
  std::optional<std::string> line = reader.nextLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(parseStatusLine(*line).kind, StatusKind::kBad);
  EXPECT_FALSE(reader.nextLine().has_value());
  EXPECT_TRUE(reader.partial());

  StatusReader flooded;
  std::string lineOfWaits = waitLine("the printer");
  bool taken = true;
  // Lines are taken out as they come, so little is ever pending; the flood is counted over all
  // bytes fed. At 17 bytes a line, 15420 feeds make 262140 and the next one passes 262144. The
  // limit of twice the bound ends the loop even if feed never refuses.
  for (std::size_t sent = 0; taken && sent <= kMostStatusBytes * 2; sent += lineOfWaits.size()) {
    taken = flooded.feed(lineOfWaits);
    while (flooded.nextLine()) {
    }
  }
  EXPECT_FALSE(taken);
  // A refusal is final: even a short valid line is not taken afterwards.
  EXPECT_FALSE(flooded.feed("done\n"));
}

// The lines the reader gives for `stream` fed in pieces of `piece` bytes.
std::vector<std::string> readLines(const std::string& stream, std::size_t piece) {
  StatusReader reader;
  std::vector<std::string> lines;
  // Lines are drained after each piece, as a program reading a pipe would do, so cuts happen at
  // whatever point the pieces allow.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    EXPECT_TRUE(reader.feed(stream.substr(at, piece)));
    while (auto line = reader.nextLine()) lines.push_back(*line);
  }
  return lines;
}

// A wait line of exactly `size` bytes with its line end.
std::string waitLineOf(std::size_t size) { return "wait " + std::string(size - 6, 'p') + "\n"; }

TEST(HelperProtocol, TheLongestLineIsTakenAndOneByteMoreIsCutInAnyPieces) {
  // 1024 bytes with the line end is the last length taken. At 1025 there are 1024 bytes before the
  // line end, which is where the reader cuts.
  const std::string longest = waitLineOf(kLongestStatusLine);
  const std::string tooLong = waitLineOf(kLongestStatusLine + 1);
  // One byte at a time, the cut happens before the line end has arrived. With pieces of 7 or 4096
  // the line end is already pending when the bound is reached, and the result must not differ.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    std::vector<std::string> lines = readLines(longest + doneLine(), piece);
    ASSERT_EQ(lines.size(), 2u) << piece;
    EXPECT_EQ(parseStatusLine(lines[0]).kind, StatusKind::kWait) << piece;
    EXPECT_EQ(lines[0].size(), kLongestStatusLine - 1);
    EXPECT_EQ(lines[1], "done");

    // The line end came in the same read as the line or later: either way
    // only the first part comes out, and it is garbage.
    lines = readLines(tooLong + doneLine(), piece);
    ASSERT_EQ(lines.size(), 3u) << piece;
    EXPECT_EQ(lines[0], tooLong.substr(0, kLongestStatusLine)) << piece;
    EXPECT_EQ(parseStatusLine(lines[0]).kind, StatusKind::kBad);
    // The cut leaves the overlong line's own line end behind, which comes out as an empty line.
    // The line after it is then read whole again.
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "done");
  }
  // The same limit without the reader: parseStatusLine by itself takes 1023 bytes and refuses
  // 1024.
  EXPECT_EQ(parseStatusLine(longest.substr(0, longest.size() - 1)).kind, StatusKind::kWait);
  EXPECT_EQ(parseStatusLine(tooLong.substr(0, tooLong.size() - 1)).kind, StatusKind::kBad);
}

TEST(HelperProtocol, TheFloodBoundTakesItsLastByteAndRefusesTheNext) {
  const std::string line = waitLineOf(1000);
  StatusReader exact;
  std::size_t sent = 0;
  // 262 lines of 1000 bytes fit under the bound of 262144, leaving 144 to fill exactly.
  for (; sent + line.size() <= kMostStatusBytes; sent += line.size()) {
    ASSERT_TRUE(exact.feed(line));
    while (exact.nextLine()) {
    }
  }
  // Some room must remain, because the subtraction below is unsigned and would wrap round at zero.
  ASSERT_LT(sent, kMostStatusBytes);
  std::string last(kMostStatusBytes - sent - 1, 'q');
  last += "\n";
  // The bytes up to the bound are all taken...
  EXPECT_TRUE(exact.feed(last));
  // ...and one more is a flood, in a piece of its own or at the end of one.
  EXPECT_FALSE(exact.feed("d"));
  StatusReader overByOne;
  // One byte short of the bound, then two at once: the first would still fit, but the piece is
  // refused as a whole.
  EXPECT_TRUE(overByOne.feed(std::string(kMostStatusBytes - 1, '\n')));
  EXPECT_FALSE(overByOne.feed("\n\n"));
}

// Six digits is the limit for versions, job numbers, codes and locations alike, so 999999 is taken
// and 1000000 refused in each place.
TEST(HelperProtocol, NumbersAreTakenUpToTheirLastValue) {
  struct Case {
    std::string line;
    StatusKind kind;
    int number;
  };
  const std::vector<Case> cases = {
      {"job 1", StatusKind::kJob, 1},
      {"job 999999", StatusKind::kJob, 999999},
      {"job 1000000", StatusKind::kBad, 0},
      {"job 0", StatusKind::kBad, 0},
      {"TKPRINT 999999", StatusKind::kHello, 999999},
      {"TKPRINT 1000000", StatusKind::kBad, 0},
      {"fail 999999 999999 cause", StatusKind::kFail, 0},
      {"fail 1000000 51 cause", StatusKind::kBad, 0},
      {"fail 25 1000000 cause", StatusKind::kBad, 0},
  };
  for (const Case& c : cases) {
    StatusEvent event = parseStatusLine(c.line);
    EXPECT_EQ(event.kind, c.kind) << c.line;
    // A failure carries its numbers in code and location, so the event's number says nothing about
    // it.
    if (c.kind != StatusKind::kFail) {
      EXPECT_EQ(event.number, c.number) << c.line;
    }
  }
}

TEST(HelperProtocol, TextsFromOutsideArriveAsTheyWereSent) {
  // Control codes, backslashes and what looks like an escape: the program
  // shows them as it shows its own texts from outside.
  const std::string texts[] = {"the print service has no queue \"a\x1b[2Jb\"",
                               "line\none\r\ttwo\x7f",
                               "C:\\x1B is a name, not an escape",
                               "\\\\",
                               "\\x",
                               "\\x4",
                               "ünïcödé \xff bytes",
                               "end\\"};
  // Besides plain control codes, the texts hold backslashes that could be mistaken for an escape
  // on the way back: one that spells a whole escape, ones that break off after \x or one digit,
  // and one at the very end. The byte 0xff is not valid UTF-8 and must still pass unchanged.
  for (const std::string& text : texts) {
    const std::pair<std::string, StatusKind> lines[] = {
        {jobLine(7, text), StatusKind::kJob},
        {waitLine(text), StatusKind::kWait},
        {noteLine(text), StatusKind::kNote},
        {failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, text), StatusKind::kFail},
    };
    for (const auto& [line, kind] : lines) {
      // The line's own end has to be its only line break, or the reader would split the text into
      // two events.
      ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
      // Nor may a raw escape character be on the line; it travels as \x1B.
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
      StatusEvent event = parseStatusLine(withoutLineEnd(line));
      ASSERT_EQ(event.kind, kind) << line;
      EXPECT_EQ(event.text, text) << line;
    }
  }
  // A long text of escapes is cut before an escape, never inside one.
  StatusEvent cut = parseStatusLine(withoutLineEnd(waitLine(std::string(1000, '\x1b'))));
  ASSERT_EQ(cut.kind, StatusKind::kWait);
  // Each escape takes four bytes, so 960 bytes of room hold exactly 240 of them.
  EXPECT_EQ(cut.text, std::string((kLongestStatusLine - 64) / 4, '\x1b'));
}

TEST(HelperProtocol, ACauseKeepsItsLongestTextWholeAndCutsTheNextCharacter) {
  // The longest text that fits with the longest code and location.
  const std::size_t longestText = kLongestStatusLine - 64;
  // 960 characters arrive whole and 961 lose their last. The limit is the same for a wait line,
  // although its short keyword would leave more room.
  for (std::size_t size : {longestText, longestText + 1}) {
    std::string cause(size, 'c');
    StatusEvent fail = parseStatusLine(
        withoutLineEnd(failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, cause)));
    ASSERT_EQ(fail.kind, StatusKind::kFail) << size;
    EXPECT_EQ(fail.text, std::string(longestText, 'c')) << size;
    StatusEvent wait = parseStatusLine(withoutLineEnd(waitLine(cause)));
    ASSERT_EQ(wait.kind, StatusKind::kWait) << size;
    EXPECT_EQ(wait.text, std::string(longestText, 'c')) << size;
  }
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

TEST(HelperArguments, TheParentsProcessIdComesBackAsItWasSent) {
  // Only what the parser insists on is set; the destination stays empty, which is a valid one.
  HelperJob job;
  job.title = "t";
  job.statusFd = 3;
  std::string error;
  std::optional<HelperJob> back = parseHelperArguments(helperArguments(job), error);
  ASSERT_TRUE(back.has_value()) << error;
  // Zero is not sent at all, so it comes back as the default of a job without the option.
  EXPECT_EQ(back->parentPid, 0);
  // Process 1 (a program that is a container's first process) and the
  // largest id a system can give.
  for (int pid : {1, 4194304, 2147483647}) {
    job.parentPid = pid;
    back = parseHelperArguments(helperArguments(job), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->parentPid, pid);
  }
  // Zero is refused when written out, since leaving the option away already says it. 2147483648 is
  // one more than an int holds, and "012" has a leading zero.
  for (const char* pid : {"0", "-1", "2147483648", "12x", "012"}) {
    EXPECT_FALSE(parseHelperArguments(
        {"--status-fd", "3", "--title", "t", "--parent-pid", pid, "--", "raw"}, error))
        << pid;
  }
}

TEST(HelperArguments, AJobComesBackAsItWasSent) {
  HelperJob job;
  job.destination = "ipp://127.0.0.1:631/printers/raw";
  job.title = "Thornkeeper rules";
  job.options.copies = 3;
  // An empty value and a value with an equals sign of its own: "cpi=a=b" must be divided at the
  // first sign and "sides=" must keep its empty value.
  job.options.jobOptions = {{"media", "A4"}, {"sides", ""}, {"cpi", "a=b"}};
  job.widestLine = 83;
  job.statusFd = 3;
  job.options.dataFolders = {"/home/gm/campaign", "/usr/share/games/thornkeeper"};
  std::string error;
  std::optional<HelperJob> back = parseHelperArguments(helperArguments(job), error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->destination, job.destination);
  EXPECT_EQ(back->title, job.title);
  EXPECT_EQ(back->options.copies, 3);
  ASSERT_EQ(back->options.jobOptions.size(), 3u);
  EXPECT_EQ(back->options.jobOptions[2].name, "cpi");
  EXPECT_EQ(back->options.jobOptions[2].value, "a=b");
  EXPECT_EQ(back->options.jobOptions[1].value, "");
  EXPECT_EQ(back->widestLine, 83);
  EXPECT_EQ(back->statusFd, 3);
  EXPECT_EQ(back->options.dataFolders, job.options.dataFolders);

  // The default destination is the empty name, and a name may look like an option.
  for (const std::string destination : {"", "-o"}) {
    // Both work because the destination follows "--", where words are no longer read as options.
    job.destination = destination;
    back = parseHelperArguments(helperArguments(job), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->destination, destination);
  }
}

// Counts and widths start at 1 and the descriptor at 0; all of them end at 999999.
TEST(HelperArguments, NumbersAreTakenUpToTheirLastValue) {
  struct Case {
    const char* name;
    const char* value;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"--copies", "1", true},
      {"--copies", "999999", true},
      {"--copies", "1000000", false},
      {"--copies", "0", false},
      {"--widest-line", "1", true},
      {"--widest-line", "999999", true},
      {"--widest-line", "1000000", false},
      {"--status-fd", "0", true},
      {"--status-fd", "999999", true},
      {"--status-fd", "1000000", false},
  };
  for (const Case& c : cases) {
    // The case's option is added to arguments that are complete already, so a refusal can come
    // only from its value. Where it is --status-fd a second time, the later value replaces the 3.
    std::vector<std::string> args = {"--status-fd", "3", "--title", "t"};
    args.insert(args.end(), {c.name, c.value, "--", "raw"});
    std::string error;
    std::optional<HelperJob> job = parseHelperArguments(args, error);
    EXPECT_EQ(job.has_value(), c.taken) << c.name << " " << c.value << ": " << error;
  }
}

// Covers what a job cannot do without (descriptor, title, "--", exactly one destination), values
// that are refused, an option the helper does not have and one whose value is missing. Without
// "--", the word "raw" is read as an option's name and fails for lack of a value.
TEST(HelperArguments, RefusesWhatIsNoJob) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--", "raw"},
      {"--status-fd", "3", "--", "raw"},
      {"--title", "t", "--", "raw"},
      {"--status-fd", "x", "--title", "t", "--", "raw"},
      {"--status-fd", "3", "--title", "t", "--copies", "0", "--", "raw"},
      {"--status-fd", "3", "--title", "t", "-o", "=A4", "--", "raw"},
      {"--status-fd", "3", "--title", "t", "-o", "media", "--", "raw"},
      {"--status-fd", "3", "--title", "t", "--colour", "red", "--", "raw"},
      {"--status-fd", "3", "--title", "t", "--data-folder", "", "--", "raw"},
      {"--status-fd", "3", "--title", "t", "--", "raw", "other"},
      {"--status-fd", "3", "--title", "t", "raw"},
      {"--status-fd", "3", "--title"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(parseHelperArguments(args, error).has_value()) << testing::PrintToString(args);
    // A refusal must always come with its reason, since the empty result does not say why.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tk
