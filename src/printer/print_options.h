// What the user asked of every printout beyond its destination, from
// --copies and -o: plain data that every kind of destination reads and none
// changes.
#ifndef THORNKEEPER_PRINTER_PRINT_OPTIONS_H_
#define THORNKEEPER_PRINTER_PRINT_OPTIONS_H_

#include <string>
#include <vector>

namespace tk {

// One job option, as given to -o NAME=VALUE.
struct JobOption {
  std::string name;   // "media", "sides", "cpi", ...; never empty
  std::string value;  // "A4", "two-sided-long-edge", ...; may be empty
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
  // takes media only; the other destinations refuse them (refusedOptions).
  std::vector<JobOption> jobOptions;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINT_OPTIONS_H_
