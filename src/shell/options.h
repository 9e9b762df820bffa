// The program's command line, read the way GNU tools read theirs:
// --name=value or --name value, -o VALUE or -oVALUE, -- ends the options.
// Reading only: nothing is printed and nothing looked up here.
#ifndef THORNKEEPER_SHELL_OPTIONS_H_
#define THORNKEEPER_SHELL_OPTIONS_H_

#include <string>
#include <vector>

#include "destinations/destination.h"

namespace tk {

struct CommandLine {
  std::string dataDir;  // --data-dir; given when dataDirGiven
  bool dataDirGiven = false;
  std::string printer;  // --printer; given when printerGiven
  bool printerGiven = false;
  std::string print;          // --print: a sheet's name or "instructions"; empty for the screens
  PrintOptions printOptions;  // --copies and -o
  bool copiesGiven = false;
  bool help = false;     // --help or -h: nothing else is done
  bool version = false;  // --version: nothing else is done
};

struct ParsedCommandLine {
  CommandLine line;
  // Empty when the command line is good; otherwise what is wrong with it, in
  // a sentence for the user ("unexpected argument 'rules' ...").
  std::string error;
};

// `args` are the words after the program's name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The --help text; `installedData` is the folder the data files were
// installed in, the last place the program looks for them.
std::string usageText(const std::string& installedData);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_OPTIONS_H_
