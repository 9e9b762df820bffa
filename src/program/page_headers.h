// The header above every printed page (-o prettyprint), for the two
// printing activities alike.
#ifndef THORNKEEPER_PROGRAM_PAGE_HEADERS_H_
#define THORNKEEPER_PROGRAM_PAGE_HEADERS_H_

#include <cstdint>
#include <string_view>

#include "program/program.h"

namespace tk {

// Starts printed page `page` of `pages` of the printout titled `title`
// with its header and a blank line, when printouts have headers; `margin`
// stands before the header as before every line of the page.
void printPageHeader(Program& program, std::string_view title, std::uint64_t page,
                     std::uint64_t pages, std::string_view margin);

}  // namespace tk

#endif  // THORNKEEPER_PROGRAM_PAGE_HEADERS_H_
