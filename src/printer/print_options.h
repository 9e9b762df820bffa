// What the user asked of every printout beyond its destination, from
// --copies, -o, --title and --pages: plain data that every kind of destination reads and none
// changes.
#ifndef THORNKEEPER_PRINTER_PRINT_OPTIONS_H_
#define THORNKEEPER_PRINTER_PRINT_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "printer/page_range.h"

namespace tk {

// One job option, as given to -o NAME=VALUE.
struct JobOption {
  std::string name;   // "media", "sides", "cpi", ...; never empty
  std::string value;  // "A4", "two-sided-long-edge", ...; may be empty
};

// One part of a printout of several (--print rules,sequence), for a PDF's
// bookmarks: its name and the page it begins on, from 1, counted in the
// printout as the destination is sent it (the pages picked, of one copy).
struct PrintPart {
  std::uint64_t firstPage = 1;
  std::string title;
};

struct PrintOptions {
  // Copies of each printout, 1 or more. A print service or network printer
  // makes them itself (the job's "copies"); a PDF file holds them collated
  // in one document; a file, device, command or standard output is sent the
  // printout this many times, one after the other, within one printout.
  int copies = 1;
  // Job options, in the order given; a later one of the same name wins. A
  // print service or network printer takes them all, after the program's own
  // text layout options, so they can change those (cpi, lpi); a PDF file
  // takes media, number-up and prettyprint; the other destinations take
  // prettyprint only and refuse the rest (refusedOptions).
  std::vector<JobOption> jobOptions;
  // The title of every printout, in place of the one that names what is
  // printed: the print service's job name, a PDF's title, a command's
  // THORNKEEPER_TITLE. Empty: what is printed names it.
  std::string title{};
  // The pages to print of every printout, counted as the program pages it
  // (55 lines or a form feed); the others go nowhere, on every kind of
  // destination. Empty: every page.
  std::vector<PageRange> pages{};
  // The folders the program reads its data files from: a destination that
  // turns out to be one of their data files is refused before anything is
  // written (base/kept_files.h). Empty: none is known.
  std::vector<std::string> dataFolders{};
  // The parts of a printout of several, as the program measured them; empty
  // for a printout of one, which a PDF bookmarks by its title.
  std::vector<PrintPart> parts{};
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINT_OPTIONS_H_
