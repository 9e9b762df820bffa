// The header line that -o prettyprint puts above every printed page: the
// printout's date, its title and "Page N of M". The program lays it out for
// every destination but a print service, which makes its own. Pure.
#ifndef THORNKEEPER_PRINTER_PAGE_HEADER_H_
#define THORNKEEPER_PRINTER_PAGE_HEADER_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/page_geometry.h"
#include "printer/print_options.h"

namespace tk {

// A page with a header holds the header, a blank line, then its lines.
inline constexpr int kPageHeaderLines = 2;
// The header spans the screen's width, which the sheets are written for.
inline constexpr int kPageHeaderWidth = 80;

// Whether the program lays out page headers for `destination`: -o
// prettyprint (the last of the name wins), and a destination that is not a
// print queue or network printer, which lays its own out.
bool programLaysOutHeaders(const std::string& destination, const PrintOptions& options);
// Lines on a printed page: the 55, and the header's where there is one.
inline int printedPageLines(bool headers) {
  return kPrintedPageLines + (headers ? kPageHeaderLines : 0);
}

// When the printout was made: SOURCE_DATE_EPOCH when it is a whole number
// of seconds (so the same printout gives the same bytes), else `now`.
std::time_t printoutTime(const char* sourceDateEpoch, std::time_t now);
// That time's day, "2027-01-03", in UTC.
std::string printoutDate(std::time_t when);

// The date at the left, the title centred and "Page N of M" at the right of
// kPageHeaderWidth columns; a title too long for the room is cut. The
// title's control codes are blanks.
std::string pageHeaderText(std::string_view title, std::string_view date, std::uint64_t page,
                           std::uint64_t pages);

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PAGE_HEADER_H_
