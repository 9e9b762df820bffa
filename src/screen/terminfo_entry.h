// A terminal description in the binary form that curses reads from a
// terminfo folder (term(5), the legacy format), made by the program itself.
// The program carries one such description, of a plain ANSI terminal, for a
// terminal type that this machine does not know (TERM unset, or a type
// without a terminfo entry here, as over SSH from a newer emulator).
#ifndef THORNKEEPER_SCREEN_TERMINFO_ENTRY_H_
#define THORNKEEPER_SCREEN_TERMINFO_ENTRY_H_

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tk {

struct TerminfoSource {
  std::string names;  // "name|description"
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, int>> numbers;
  // Values as the terminal takes them (escape as \033), parameters as
  // terminfo writes them (%p1%d).
  std::vector<std::pair<std::string, std::string>> strings;
};

// The capability names in their binary order, as curses lists them
// (boolnames, numnames, strnames, each ending with a null pointer).
struct TerminfoNames {
  std::span<const char*const> flags, numbers, strings;
};

// The binary entry; a capability whose name `names` lacks is left out.
std::string compileTerminfo(const TerminfoSource& source, const TerminfoNames& names);

// The name of the built-in description, and the description: an ECMA-48
// terminal with eight colours, the DEC line-drawing set and the private
// modes that every emulator of today knows (alternate screen, cursor shown
// or hidden, wrapping on or off).
inline constexpr const char* kBuiltInTerminalName = "thornkeeper-ansi";
const TerminfoSource& builtInAnsiTerminal();

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_TERMINFO_ENTRY_H_
