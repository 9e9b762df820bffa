#include "shell/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/printable.h"
#include "program/sheets.h"

namespace tk {
namespace {

constexpr int kMaxCopies = 9999;

// getopt_long's codes for the options: the short name where there is one.
enum Option : int {
  kPrinter = 'd',
  kCopies = 'n',
  kTitle = 't',
  kPages = 'P',
  kJobOption = 'o',
  kSilent = 's',
  kHelp = 'h',
  kVersion = 'v',
  kDataDir = 256,  // long names only
  kPrint,
};

// '+': the options end at the first word that is none, which is refused;
// ':': a missing value is told apart from an unknown option.
constexpr char kShortOptions[] = "+:d:n:t:P:o:shv";

constexpr struct option kLongOptions[] = {
    {"data-dir", required_argument, nullptr, kDataDir},
    {"printer", required_argument, nullptr, kPrinter},
    {"print", required_argument, nullptr, kPrint},
    {"copies", required_argument, nullptr, kCopies},
    {"title", required_argument, nullptr, kTitle},
    {"pages", required_argument, nullptr, kPages},
    {"silent", no_argument, nullptr, kSilent},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

const struct option* longOption(int code) {
  for (const struct option* entry = kLongOptions; entry->name != nullptr; ++entry) {
    if (entry->val == code) return entry;
  }
  return nullptr;
}

bool isShortOption(int code) {
  return code > 0 && code < 256 && code != ':' && std::strchr(kShortOptions + 2, code) != nullptr;
}

std::optional<int> copiesFrom(const std::string& text) {
  int copies = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), copies);
  if (error != std::errc() || end != text.data() + text.size() || copies < 1 ||
      copies > kMaxCopies) {
    return std::nullopt;
  }
  return copies;
}

// What the user wrote, quoted and escaped: nothing from outside reaches the
// terminal as a control code.
std::string quoted(const std::string& text) {
  std::string out(1, '\'');
  out += printable(text);
  out += '\'';
  return out;
}

// lpr's -P names the printer; a -P that looks like a printer's name is
// pointed to the option that takes one.
std::string printerHint(const std::string& pages) {
  if (pages.empty() || !(std::isalpha(static_cast<unsigned char>(pages[0])) || pages[0] == '.' ||
                         pages[0] == '/' || pages[0] == '|')) {
    return {};
  }
  bool plain = std::all_of(pages.begin(), pages.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._/:@-", c) != nullptr;
  });
  return "; for the printer, write -d " + (plain ? pages : quoted(pages));
}

std::string unexpectedArgument(const std::string& word) {
  std::string error = "unexpected argument " + quoted(word);
  if (sheetNamed(word) != nullptr || word == "instructions") {
    error += " (to print it: --print " + word + ")";
  }
  return error;
}

// A title goes to print services, PDF readers and commands: text alone, in
// UTF-8. Only a backslash is kept that printable() would escape.
bool printableTitle(std::string title) {
  std::erase(title, '\\');
  return printable(title) == title;
}

// What --print prints: the sheets, then the instructions.
std::vector<std::string> printParts() {
  std::vector<std::string> parts;
  for (const Sheet& sheet : kSheets) parts.emplace_back(sheet.name);
  parts.emplace_back("instructions");
  return parts;
}

std::string joinedWithOr(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " or ") + name;
  return joined;
}

// "rules,,sequence," as "rules,sequence": the names without empty ones.
std::string tidied(const std::string& value) {
  std::string names;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = std::min(value.find(',', start), value.size());
    if (comma > start) {
      // Piece by piece: g++ 12 warns falsely on "," + a substring when optimising.
      if (!names.empty()) names += ',';
      names.append(value, start, comma - start);
    }
    start = comma + 1;
  }
  return names;
}

std::string takePrint(CommandLine& line, const std::string& value) {
  const std::vector<std::string> parts = printParts();
  std::size_t start = 0;
  while (true) {
    std::size_t comma = value.find(',', start);
    std::string what = value.substr(start, comma - start);
    if (std::string names = tidied(value); what.empty() && !names.empty()) {
      return "--print " + quoted(value) + " has a comma too many: write " + quoted(names);
    }
    // A beginning of a name does, as for the names of options.
    std::vector<std::string> named = namesBegunBy(what, parts);
    if (named.size() > 1) {
      return "--print " + quoted(what) + " is ambiguous: it may be " + joinedWithOr(named);
    }
    if (named.empty()) {
      return "--print takes rules, character, sequence, universe or instructions, or several "
             "of them parted by commas, not " +
             quoted(what);
    }
    line.print.push_back(named.front());
    if (comma == std::string::npos) return {};
    start = comma + 1;
  }
}

// Takes one option and its value into `line`; gives what is wrong, if anything.
std::string take(CommandLine& line, int option, const std::string& value) {
  switch (option) {
    case kDataDir:
      if (value.empty()) return "--data-dir needs a folder";
      line.dataDir = value;
      line.dataDirGiven = true;
      return {};
    case kPrinter:
      line.printer = value;
      line.printerGiven = true;
      return {};
    case kPrint:
      return takePrint(line, value);
    case kCopies:
      if (auto copies = copiesFrom(value)) {
        line.printOptions.copies = *copies;
        return {};
      }
      return "--copies takes a whole number from 1 to " + std::to_string(kMaxCopies) + ", not " +
             quoted(value);
    case kTitle:
      if (!printableTitle(value)) {
        return "--title takes text without control codes, not " + quoted(value);
      }
      line.printOptions.title = value;
      return {};
    case kPages: {
      std::string error;
      auto pages = parsePageRanges(value, error);
      if (!pages) {
        return "--pages takes a list such as 3, 2-4 or 1,3,5-: " + printable(error) +
               printerHint(value);
      }
      line.printOptions.pages = std::move(*pages);
      line.pages = value;
      return {};
    }
    case kJobOption: {
      std::size_t equals = value.find('=');
      if (equals == 0 || value.empty()) {
        return "-o takes NAME=VALUE, as in -o media=A4, not " + quoted(value);
      }
      std::string name = value.substr(0, equals);
      std::string setting = equals == std::string::npos ? "true" : value.substr(equals + 1);
      // A name alone switches an option on, and "no" before it off, as lp
      // reads -o landscape and -o nofit-to-page.
      if (equals == std::string::npos && name.size() > 2 && name.rfind("no", 0) == 0) {
        name.erase(0, 2);
        setting = "false";
      }
      // One number of copies, however it is given.
      if (name == "copies") return take(line, kCopies, setting);
      line.printOptions.jobOptions.push_back({std::move(name), std::move(setting)});
      return {};
    }
    case kSilent:
      line.silent = true;
      return {};
    case kHelp:
      line.help = true;
      return {};
    case kVersion:
      line.version = true;
      return {};
    default:
      return {};
  }
}

// The name of an option as a message shows it: the long name when the
// user wrote a long one, however shortened.
std::string optionName(int code, const std::string& word) {
  if (word.rfind("--", 0) == 0) {
    if (const struct option* entry = longOption(code)) return std::string("--") + entry->name;
  }
  return std::string("-") + static_cast<char>(code);
}

// What is wrong with a long option that getopt_long did not take: `word`
// as the user wrote it.
std::string badLongOption(const std::string& word) {
  std::string name = word.substr(2, word.find('=') - 2);
  std::string matches;
  int count = 0;
  for (const struct option* entry = kLongOptions; entry->name != nullptr; ++entry) {
    if (std::strncmp(entry->name, name.c_str(), name.size()) == 0) {
      matches += std::string(count == 0 ? "" : " or ") + "--" + entry->name;
      ++count;
    }
  }
  if (count > 1) return "option " + quoted("--" + name) + " is ambiguous: it may be " + matches;
  return "unrecognized option " + quoted("--" + name);
}

// The sentence for getopt_long's complaint `code` ('?' or ':').
std::string optionError(int code, const std::vector<std::string>& words, int next, int which) {
  const std::string& word = words[static_cast<std::size_t>(next) - 1];
  if (code == ':') return "option " + quoted(optionName(which, word)) + " needs a value";
  // A known option refused is a long one given a value it does not take.
  if (isShortOption(which) || longOption(which) != nullptr) {
    return "option " + quoted(optionName(which, word)) + " takes no value";
  }
  if (which != 0) {
    // In getopt's own words, as tksheet says it.
    std::string error = "invalid option -- ";
    error += quoted(std::string(1, static_cast<char>(which)));
    return error;
  }
  return badLongOption(word);
}

}  // namespace

std::vector<std::string> namesBegunBy(std::string_view word,
                                      const std::vector<std::string>& names) {
  std::vector<std::string> begun;
  if (word.empty()) return begun;
  for (const std::string& name : names) {
    if (name == word) return {name};
    if (name.starts_with(word)) begun.push_back(name);
  }
  return begun;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  std::vector<std::string> words = args;
  words.insert(words.begin(), "thornkeeper");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  // getopt_long keeps its place in globals: 0 starts it over, and it says
  // nothing itself.
  optind = 0;
  opterr = 0;
  // The whole line is read even after --help or --version: a word that does
  // not belong is refused before either is acted on.
  while (true) {
    int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      parsed.error = optionError(code, words, optind, optopt);
      return parsed;
    }
    parsed.error = take(parsed.line, code, optarg != nullptr ? optarg : "");
    if (!parsed.error.empty()) return parsed;
  }
  // The program takes no other words, after -- or not.
  if (optind < argc) parsed.error = unexpectedArgument(words[static_cast<std::size_t>(optind)]);
  return parsed;
}

std::string usageText(const std::string& installedData, bool installedThere) {
  return "Usage: thornkeeper [OPTION]...\n"
         "Shows and prints the Thornkeeper sheets (TKSUPT1 to TKSUPT4) and prints the\n"
         "instructions (INSTRUCT.DOC, CATALOG).\n"
         "\n"
         "      --data-dir=DIR   look for the sheet and instruction files in DIR\n"
         "  -d, --printer=DEST   where printouts go: a print queue; an ipp:// or ipps://\n"
         "                       printer; a name ending in .pdf (a PDF of the pages,\n"
         "                       made anew by --print; the full-screen program adds\n"
         "                       each printout of the session); a path beginning\n"
         "                       with / or . (a file, appended to, or a device);\n"
         "                       |COMMAND (run by /bin/sh, reading the printout); or -\n"
         "                       for standard output (with --print); default:\n"
         "                       THORNKEEPER_PRINTER, else the default printer\n"
         "  -n, --copies=N       print N copies of each printout\n"
         "  -t, --title=TITLE    the printout's title: the print job's name, the PDF's\n"
         "                       title, THORNKEEPER_TITLE for a command\n"
         "  -o NAME=VALUE        a job option for a print queue or ipp:// printer, as in\n"
         "                       -o media=A4 or -o sides=two-sided-long-edge (a name\n"
         "                       alone is on: -o landscape; -o noNAME, off); repeatable;\n"
         "                       a PDF file takes -o media=PAPER (A4, Letter, Legal...);\n"
         "                       -o prettyprint heads every page with the date, the\n"
         "                       title and its page on every destination; -o number-up=2\n"
         "                       or 4 puts pages side by side in a PDF or at a queue\n"
         "      --print=WHAT     print rules, character, sequence, universe or\n"
         "                       instructions without the title screen, then exit;\n"
         "                       several, parted by commas or in several --print, go\n"
         "                       out in that order as one printout; a name may be\n"
         "                       cut to a beginning no other name has (c, char)\n"
         "  -P, --pages=LIST     with --print, print only these pages of the printout,\n"
         "                       as in 3, 2-4 or 1,3,5- (pages of 55 lines or ended by\n"
         "                       a page break, counted across the whole printout)\n"
         "  -s, --silent         say nothing of the printouts sent (by default a print\n"
         "                       job's id after --print, as lp says it, and each\n"
         "                       printout of the session when the screens end)\n"
         "  -h, --help           show this help and exit\n"
         "  -v, --version        show the version and exit\n"
         "\n"
         "Long options may be shortened to any unambiguous beginning. An option given\n"
         "twice takes the later value; --print and -o add to the earlier ones.\n"
         "\n"
         "Each sheet and instruction file is read from the first of these folders that\n"
         "holds it, so that a file of your own takes precedence over the installed one:\n"
         "  1. the --data-dir folder\n"
         "  2. the folder that THORNKEEPER_DATA names\n"
         "  3. the current folder\n"
         "  4. the folder they were installed in:\n"
         "     " +
         installedData +
         (installedThere ? "\n"
                         : "\n     (not there: this copy of the program is not installed)\n") +
         "\n"
         "Exit status: 0 when done, 1 when a printout failed or the terminal went away,\n"
         "2 for a usage error, a page past the end of the printout included\n"
         "(thornkeeper(6) lists the others).\n";
}

}  // namespace tk
