// The program's command line, read by getopt_long as GNU tools read theirs:
// --name=value or --name value, an unambiguous abbreviation of a long name,
// -d VALUE or -dVALUE, short options grouped (-hv), -- ending the options.
// An option given twice takes the later value; --print and -o add to what
// came before. Reading only: nothing is printed and nothing looked up here.
#ifndef THORNKEEPER_SHELL_OPTIONS_H_
#define THORNKEEPER_SHELL_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "destinations/destination.h"

namespace tk {

struct CommandLine {
  std::string dataDir;  // --data-dir; given when dataDirGiven
  bool dataDirGiven = false;
  std::string printer;  // -d, --printer; given when printerGiven
  bool printerGiven = false;
  // --print, in the order given, each a sheet's name or "instructions":
  // printed one after the other as one printout. Empty for the screens.
  std::vector<std::string> print;
  PrintOptions printOptions;  // -n, --copies; -o; -t, --title; -P, --pages
  std::string pages;          // --pages as given, for messages
  bool silent = false;        // -s, --silent: no word of the printouts sent
  bool help = false;          // -h, --help: nothing else is done
  bool version = false;       // -v, --version: nothing else is done, but --help
};

struct ParsedCommandLine {
  CommandLine line;
  // Empty when the command line is good; otherwise what is wrong with it, in
  // a sentence for the user ("unexpected argument 'rules' ...").
  std::string error;
};

// The names among `names` that `word` stands for, as --print reads a
// part's name: the one it is, or else each it is a beginning of (none for
// an empty word).
std::vector<std::string> namesBegunBy(std::string_view word, const std::vector<std::string>& names);

// `args` are the words after the program's name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The --help text; `installedData` is the folder the data files were
// installed in, the last place the program looks for them, and
// `installedThere` false when it is not there (a copy never installed).
std::string usageText(const std::string& installedData, bool installedThere = true);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_OPTIONS_H_
