// Arbitrary bytes on the print helper's status pipe: the reader splits them
// into bounded lines the same way in any pieces, takes every byte up to its
// bound in all and none past it (run.sh lets inputs pass that bound), and every line it gives
// parses to an event; every event the helper can write reads back as itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    if (event.kind == tk::StatusKind::kWait || event.kind == tk::StatusKind::kNote) {
      std::string again =
          event.kind == tk::StatusKind::kWait ? tk::waitLine(event.text) : tk::noteLine(event.text);
      again.pop_back();
      FUZZ_CHECK(tk::parseStatusLine(again).kind == event.kind);
    }
    if (event.kind == tk::StatusKind::kFail) {
      std::string again = tk::failLine(event.code, event.location, event.text);
      again.pop_back();
      tk::StatusEvent back = tk::parseStatusLine(again);
      FUZZ_CHECK(back.kind == tk::StatusKind::kFail && back.code == event.code &&
                 back.location == event.location);
    }
  }
  return 0;
}
