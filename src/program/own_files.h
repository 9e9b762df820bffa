// A printout never goes into a file that it reads: a file destination that
// is a data file, under whatever name, would lose the file's text and feed
// the printout back to itself.
#ifndef THORNKEEPER_PROGRAM_OWN_FILES_H_
#define THORNKEEPER_PROGRAM_OWN_FILES_H_

#include <string>
#include <string_view>

#include "program/program.h"

namespace tk {

// Throws Failure (kBadFileMode at kPrinterOpen), before anything is sent,
// when the printer appends to the data file `name`; `role` tells the user
// what that file is ("the sheet being printed").
void refuseAppendingTo(Program& program, const std::string& name, std::string_view role);

}  // namespace tk

#endif  // THORNKEEPER_PROGRAM_OWN_FILES_H_
