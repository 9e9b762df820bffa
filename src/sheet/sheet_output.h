#ifndef THORNKEEPER_SHEET_SHEET_OUTPUT_H_
#define THORNKEEPER_SHEET_SHEET_OUTPUT_H_

#include <string>

#include "program/program.h"

namespace tk {

// Asks screen or printer for the chosen sheet, opens it and shows or
// prints it; gives how it ended.
Next outputSheet(Program& program);

// Shows the open sheet 22 lines to a page, with the page prompt after every
// page and at every stored page break.
Next viewSheet(Program& program);

// Prints the open sheet with margin, page length and form feeds.
Next printSheet(Program& program);

// Throws Failure, before anything is sent, when the printer appends to the
// sheet file `sheetFile`.
void refusePrintingIntoSheet(Program& program, const std::string& sheetFile);

}  // namespace tk

#endif  // THORNKEEPER_SHEET_SHEET_OUTPUT_H_
