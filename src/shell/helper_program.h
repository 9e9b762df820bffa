// Where the print helper (thornkeeper-print) is: in the package's private
// program folder, found from this program's own place as the data folder
// is, so that a copy installed under any prefix runs its own helper; in a
// build folder, beside the program.
#ifndef THORNKEEPER_SHELL_HELPER_PROGRAM_H_
#define THORNKEEPER_SHELL_HELPER_PROGRAM_H_

#include <string>

namespace tk {

inline constexpr const char kPrintHelperName[] = "thornkeeper-print";

// The first of these that can be run: the installed place relative to
// `self` (the program's own file), then `self`'s folder. When neither can,
// the installed place, so that a failure names where it should be.
std::string printHelperFor(const std::string& self);

// printHelperFor this program's own file.
std::string printHelperProgram();

}  // namespace tk

#endif  // THORNKEEPER_SHELL_HELPER_PROGRAM_H_
