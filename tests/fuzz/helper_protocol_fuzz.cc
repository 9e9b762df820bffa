// Arbitrary bytes on the print helper's status pipe: the reader splits them
// into bounded lines the same way in any pieces, takes every byte up to its
// bound in all and none past it (run.sh lets inputs pass that bound), and
// every line it gives parses to an event; every event the helper can write
// reads back as itself. The same bytes as the helper's command line: a job
// it takes comes back as itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "printer/helper_protocol.h"

namespace {

std::vector<std::string> linesOf(std::string_view bytes, std::size_t piece) {
  tk::StatusReader reader;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // Every byte up to the flood bound is taken, and none past it.
    bool taken = reader.feed(bytes.substr(at, piece));
    FUZZ_CHECK(taken == (std::min(at + piece, bytes.size()) <= tk::kMostStatusBytes));
    if (!taken) break;
    while (auto line = reader.nextLine()) {
      FUZZ_CHECK(line->size() <= tk::kLongestStatusLine);
      lines.push_back(*line);
    }
  }
  return lines;
}

// The event as the helper writes it, read back; none for garbage.
std::optional<tk::StatusEvent> readBack(const tk::StatusEvent& event) {
  std::string line;
  switch (event.kind) {
    case tk::StatusKind::kHello:
      if (event.number != tk::kHelperProtocolVersion) return std::nullopt;
      line = tk::helloLine();
      break;
    case tk::StatusKind::kReady:
      line = tk::readyLine();
      break;
    case tk::StatusKind::kJob:
      line = tk::jobLine(event.number, event.text);
      break;
    case tk::StatusKind::kWait:
      line = tk::waitLine(event.text);
      break;
    case tk::StatusKind::kNote:
      line = tk::noteLine(event.text);
      break;
    case tk::StatusKind::kDone:
      line = tk::doneLine();
      break;
    case tk::StatusKind::kFail:
      line = tk::failLine(event.code, event.location, event.text);
      break;
    case tk::StatusKind::kBad:
      return std::nullopt;
  }
  FUZZ_CHECK(line.size() <= tk::kLongestStatusLine && line.back() == '\n');
  line.pop_back();
  return tk::parseStatusLine(line);
}

// The same bytes as the helper's command line, its words split at NUL
// bytes: a job it takes comes back as itself through helperArguments.
void checkArguments(std::string_view bytes) {
  std::vector<std::string> args;
  for (std::size_t at = 0; at <= bytes.size() && args.size() < 64;) {
    std::size_t end = std::min(bytes.find('\0', at), bytes.size());
    args.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  std::string error;
  std::optional<tk::HelperJob> job = tk::parseHelperArguments(args, error);
  FUZZ_CHECK(job.has_value() == error.empty());
  if (!job) return;
  std::optional<tk::HelperJob> again = tk::parseHelperArguments(tk::helperArguments(*job), error);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->destination == job->destination && again->title == job->title &&
             again->options.copies == job->options.copies &&
             again->options.jobOptions.size() == job->options.jobOptions.size() &&
             again->widestLine == job->widestLine && again->statusFd == job->statusFd &&
             again->parentPid == job->parentPid &&
             again->options.dataFolders == job->options.dataFolders);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Past the flood bound a single read is refused whole, and reads in
  // pieces give the lines of the pieces that came before the bound.
  FUZZ_CHECK(size <= tk::kMostStatusBytes || linesOf(bytes, size + 1).empty());
  std::size_t piece = size > 0 ? 1 + data[0] % 17 : 1;
  std::size_t taken = size <= tk::kMostStatusBytes ? size : tk::kMostStatusBytes / piece * piece;
  std::vector<std::string> whole = linesOf(bytes.substr(0, taken), taken + 1);
  FUZZ_CHECK(linesOf(bytes, piece) == whole);
  for (const std::string& line : whole) {
    tk::StatusEvent event = tk::parseStatusLine(line);
    std::optional<tk::StatusEvent> back = readBack(event);
    FUZZ_CHECK(!back || (back->kind == event.kind && back->number == event.number &&
                         back->code == event.code && back->location == event.location));
  }
  checkArguments(bytes);
  return 0;
}
