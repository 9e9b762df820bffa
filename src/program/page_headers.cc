/*
 * Writes a header line and a blank line above a printed page, or nothing when the program's paging
 * has headers off.
 */
#include "program/page_headers.h"

#include <string>

#include "printer/page_header.h"

namespace tk {

void printPageHeader(Program& program, std::string_view title, std::uint64_t page,
                     std::uint64_t pages, std::string_view margin) {
  const PrintoutPaging& paging = program.paging;
  if (!paging.headers) return;
  PrinterStream& printer = program.printer;
  printer.text(margin);
  if (paging.printoutPages > 0) {
    // With 5 pages before this part, its page 2 is numbered 7.
    page += paging.pagesBefore;
    pages = paging.printoutPages;
  }
  printer.passThrough(pageHeaderText(paging.headerTitle.empty() ? title : paging.headerTitle,
                                     paging.headerDate, page, pages));
  printer.lineEnd();
  printer.lineEnd();
}

}  // namespace tk
