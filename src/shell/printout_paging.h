// How the run's printouts are paged, from the destination and the options.
#ifndef THORNKEEPER_SHELL_PRINTOUT_PAGING_H_
#define THORNKEEPER_SHELL_PRINTOUT_PAGING_H_

#include <string>

#include "printer/print_options.h"
#include "program/program.h"

namespace tk {

// -o prettyprint (the last of the name wins) gives page headers, dated
// `date`, except on a print queue or network printer, which lays its own
// out. The instructions are paged for a destination that lays out pages
// (a PDF file, a queue, a network printer) and wherever pages have headers.
PrintoutPaging printoutPaging(const std::string& destination, const PrintOptions& options,
                              std::string date);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_PRINTOUT_PAGING_H_
