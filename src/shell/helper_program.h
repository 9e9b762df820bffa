// Where the print helper (thornkeeper-print) is: in the package's private
// program folder, found from this program's own place as the data folder
// is, so that a copy installed under any prefix runs its own helper; in a
// build folder, beside the program, which comes first.
#ifndef THORNKEEPER_SHELL_HELPER_PROGRAM_H_
#define THORNKEEPER_SHELL_HELPER_PROGRAM_H_

#include <string>

namespace tk {

inline constexpr const char kPrintHelperName[] = "thornkeeper-print";

// The helper beside `self` (the program's own file) when it can be run, as
// in a build folder; else the installed place relative to `self`, which a
// failure then names when it is not there either.
std::string printHelperFor(const std::string& self);

// printHelperFor this program's own file.
std::string printHelperProgram();

}  // namespace tk

#endif  // THORNKEEPER_SHELL_HELPER_PROGRAM_H_
