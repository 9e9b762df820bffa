#include "printer/helper_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tk {
namespace {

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
  StatusEvent job = parseStatusLine(withoutLineEnd(jobLine(4711)));
  EXPECT_EQ(job.kind, StatusKind::kJob);
  EXPECT_EQ(job.number, 4711);
  StatusEvent wait = parseStatusLine(withoutLineEnd(waitLine("the print queue \"raw\"")));
  EXPECT_EQ(wait.kind, StatusKind::kWait);
  EXPECT_EQ(wait.text, "the print queue \"raw\"");
  StatusEvent fail = parseStatusLine(withoutLineEnd(
      failLine(ErrorCode::kDeviceTimeout, Location::kPrinterClose, "no answer in 30 s")));
  EXPECT_EQ(fail.kind, StatusKind::kFail);
  EXPECT_EQ(fail.code, ErrorCode::kDeviceTimeout);
  EXPECT_EQ(fail.location, Location::kPrinterClose);
  EXPECT_EQ(fail.text, "no answer in 30 s");
}

TEST(HelperProtocol, TheFormIsFixed) {
  EXPECT_EQ(helloLine(), "TKPRINT 1\n");
  EXPECT_EQ(failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, "refused"),
            "fail 25 51 refused\n");
  // A cause from a printer's message stays on its one line.
  EXPECT_EQ(waitLine("a\nb\tc"), "wait a b c\n");
  EXPECT_EQ(failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, ""),
            "fail 25 51 no cause given\n");
  std::string longCause(5000, 'x');
  EXPECT_LT(failLine(ErrorCode::kDeviceFault, Location::kPrinterOpen, longCause).size(),
            kLongestStatusLine);
}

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
      "job 0",
      "wait",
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
  EXPECT_EQ(parseStatusLine(std::string(kLongestStatusLine, 'w')).kind, StatusKind::kBad);
}

TEST(HelperProtocol, ReaderSplitsLinesArrivingInAnyPieces) {
  std::string stream = helloLine() + readyLine() + jobLine(7) + doneLine();
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, stream.size()}) {
    StatusReader reader;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_TRUE(reader.feed(stream.substr(at, piece)));
      while (auto line = reader.nextLine()) lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"TKPRINT 1", "ready", "job 7", "done"})) << piece;
    EXPECT_FALSE(reader.partial());
  }
}

TEST(HelperProtocol, ReaderBoundsLinesAndFloods) {
  StatusReader reader;
  ASSERT_TRUE(reader.feed(std::string(kLongestStatusLine + 10, 'z')));
  std::optional<std::string> line = reader.nextLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(parseStatusLine(*line).kind, StatusKind::kBad);
  EXPECT_FALSE(reader.nextLine().has_value());
  EXPECT_TRUE(reader.partial());

  StatusReader flooded;
  std::string lineOfWaits = waitLine("the printer");
  bool taken = true;
  for (std::size_t sent = 0; taken && sent <= kMostStatusBytes * 2; sent += lineOfWaits.size()) {
    taken = flooded.feed(lineOfWaits);
    while (flooded.nextLine()) {
    }
  }
  EXPECT_FALSE(taken);
  EXPECT_FALSE(flooded.feed("done\n"));
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

TEST(HelperArguments, AJobComesBackAsItWasSent) {
  HelperJob job;
  job.destination = "ipp://127.0.0.1:631/printers/raw";
  job.title = "Thornkeeper rules";
  job.options.copies = 3;
  job.options.jobOptions = {{"media", "A4"}, {"sides", ""}, {"cpi", "a=b"}};
  job.widestLine = 83;
  job.statusFd = 3;
  job.options.dataFolder = "/usr/share/games/thornkeeper";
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
  EXPECT_EQ(back->options.dataFolder, job.options.dataFolder);

  // The default destination is the empty name, and a name may look like an option.
  for (const std::string destination : {"", "-o"}) {
    job.destination = destination;
    back = parseHelperArguments(helperArguments(job), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->destination, destination);
  }
}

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
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tk
