#include "printer/page_header.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "printer/destination_kind.h"

namespace tk {
namespace {

// Characters of a UTF-8 text, and the bytes of its first `count` ones.
std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string_view firstCharacters(std::string_view utf8, std::size_t count) {
  std::size_t at = 0;
  for (; at < utf8.size(); ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && count-- == 0) break;
  }
  return utf8.substr(0, at);
}

}  // namespace

bool programLaysOutHeaders(const std::string& destination, const PrintOptions& options) {
  bool prettyprint = false;
  for (const JobOption& option : options.jobOptions) {
    if (option.name == "prettyprint") prettyprint = option.value.empty() || option.value == "true";
  }
  DestinationKind kind = destinationKind(destination);
  return prettyprint && kind != DestinationKind::kQueue && kind != DestinationKind::kPrinterUri;
}

std::time_t printoutTime(const char* sourceDateEpoch, std::time_t now) {
  if (sourceDateEpoch == nullptr || *sourceDateEpoch == '\0') return now;
  std::int64_t seconds = 0;
  const char* end = sourceDateEpoch + std::strlen(sourceDateEpoch);
  auto [last, error] = std::from_chars(sourceDateEpoch, end, seconds);
  // Up to the last second of the year 9999, which ISO 8601 dates can say.
  if (error != std::errc() || last != end || seconds < 0 || seconds >= 253402300800) return now;
  return static_cast<std::time_t>(seconds);
}

std::string printoutDate(std::time_t when) {
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

std::string pageHeaderText(std::string_view title, std::string_view date, std::uint64_t page,
                           std::uint64_t pages) {
  // Built in place, without a string for each piece: a printout makes one
  // for every page.
  char numbers[64] = "Page ";
  char* at = std::to_chars(numbers + 5, numbers + 25, page).ptr;
  at = std::copy_n(" of ", 4, at);
  at = std::to_chars(at, numbers + sizeof numbers, pages).ptr;
  const std::string_view right(numbers, static_cast<std::size_t>(at - numbers));
  // The title keeps a blank's distance from either side.
  const std::size_t dateWidth = characters(date);
  const std::size_t side = std::max(dateWidth, right.size()) + 1;
  const std::size_t room = kPageHeaderWidth > 2 * side ? kPageHeaderWidth - 2 * side : 0;
  // Control codes, each one byte, are shown as blanks, which leaves the
  // characters where they were.
  const std::string_view cut = firstCharacters(title, room);
  const std::size_t titleWidth = characters(cut);
  std::string line;
  line.reserve(kPageHeaderWidth + cut.size() + date.size() + right.size());
  line = date;
  const std::size_t titleStart = (kPageHeaderWidth - titleWidth) / 2;
  const std::size_t before = titleStart > dateWidth ? titleStart - dateWidth : 1;
  line.append(before, ' ');
  for (char c : cut) line += static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c;
  const std::size_t used = dateWidth + before + titleWidth;
  line.append(kPageHeaderWidth > used + right.size() ? kPageHeaderWidth - used - right.size() : 1,
              ' ');
  line += right;
  return line;
}

}  // namespace tk
