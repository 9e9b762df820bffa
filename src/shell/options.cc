#include "shell/options.h"

#include <charconv>
#include <optional>

#include "base/printable.h"
#include "program/sheets.h"

namespace tk {
namespace {

constexpr int kMaxCopies = 9999;

enum class Option { kDataDir, kPrinter, kPrint, kCopies, kJobOption, kHelp, kVersion };

struct OptionName {
  const char* longName;  // without the leading "--"; null for a short option only
  char shortName;        // 0 for a long option only
  Option option;
  bool takesValue;
};

constexpr OptionName kOptions[] = {
    {"data-dir", 0, Option::kDataDir, true},  {"printer", 0, Option::kPrinter, true},
    {"print", 0, Option::kPrint, true},       {"copies", 0, Option::kCopies, true},
    {nullptr, 'o', Option::kJobOption, true}, {"help", 'h', Option::kHelp, false},
    {"version", 0, Option::kVersion, false},
};

const OptionName* longOption(std::string_view name) {
  for (const OptionName& entry : kOptions) {
    if (entry.longName != nullptr && name == entry.longName) return &entry;
  }
  return nullptr;
}

const OptionName* shortOption(char name) {
  for (const OptionName& entry : kOptions) {
    if (entry.shortName != 0 && name == entry.shortName) return &entry;
  }
  return nullptr;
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

// Sets an option's value; the same option again must say the same.
std::string setOnce(std::string& value, bool& given, const char* name, const std::string& now) {
  if (given && value != now) {
    return std::string(name) + " given twice: " + quoted(value) + " and " + quoted(now);
  }
  value = now;
  given = true;
  return {};
}

std::string unexpectedArgument(const std::string& word) {
  std::string error = "unexpected argument " + quoted(word);
  if (sheetNamed(word) != nullptr || word == "instructions") {
    error += " (to print it: --print " + word + ")";
  }
  return error;
}

// Takes one option and its value into `line`; gives what is wrong, if anything.
std::string take(CommandLine& line, Option option, const std::string& value) {
  switch (option) {
    case Option::kDataDir:
      if (value.empty()) return "--data-dir needs a folder";
      return setOnce(line.dataDir, line.dataDirGiven, "--data-dir", value);
    case Option::kPrinter:
      return setOnce(line.printer, line.printerGiven, "--printer", value);
    case Option::kPrint: {
      if (value != "instructions" && sheetNamed(value) == nullptr) {
        return "--print takes rules, character, sequence, universe or instructions, not " +
               quoted(value);
      }
      bool given = !line.print.empty();
      return setOnce(line.print, given, "--print", value);
    }
    case Option::kCopies:
      if (auto copies = copiesFrom(value)) {
        if (line.copiesGiven && line.printOptions.copies != *copies) {
          return "--copies given twice: " + std::to_string(line.printOptions.copies) + " and " +
                 std::to_string(*copies);
        }
        line.printOptions.copies = *copies;
        line.copiesGiven = true;
        return {};
      }
      return "--copies takes a whole number from 1 to " + std::to_string(kMaxCopies) + ", not " +
             quoted(value);
    case Option::kJobOption: {
      std::size_t equals = value.find('=');
      if (equals == 0 || equals == std::string::npos) {
        return "-o takes NAME=VALUE, as in -o media=A4, not " + quoted(value);
      }
      std::string name = value.substr(0, equals);
      std::string setting = value.substr(equals + 1);
      // One number of copies, however it is given.
      if (name == "copies") return take(line, Option::kCopies, setting);
      line.printOptions.jobOptions.push_back({std::move(name), std::move(setting)});
      return {};
    }
    case Option::kHelp:
      line.help = true;
      return {};
    case Option::kVersion:
      line.version = true;
      return {};
  }
  return {};
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  // The whole line is read even after --help or --version: a word that does
  // not belong is refused before either is acted on.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // The program takes no other words, options or not.
      if (i + 1 < args.size()) parsed.error = unexpectedArgument(args[i + 1]);
      return parsed;
    }
    const OptionName* entry = nullptr;
    std::string shown;  // the option as the user wrote it
    std::optional<std::string> value;
    if (arg.rfind("--", 0) == 0) {
      std::size_t equals = arg.find('=');
      shown = arg.substr(0, equals);
      entry = longOption(std::string_view(shown).substr(2));
      if (entry == nullptr) {
        parsed.error = "unrecognized option " + quoted(shown);
        return parsed;
      }
      if (equals != std::string::npos) value = arg.substr(equals + 1);
      if (value && !entry->takesValue) {
        parsed.error = "option " + quoted(shown) + " takes no value";
        return parsed;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      shown = arg.substr(0, 2);
      entry = shortOption(arg[1]);
      if (entry == nullptr) {
        parsed.error = "unrecognized option " + quoted(shown);
        return parsed;
      }
      if (arg.size() > 2) {
        if (!entry->takesValue) {
          parsed.error = "option " + quoted(shown) + " takes no value";
          return parsed;
        }
        value = arg.substr(2);
      }
    } else {
      parsed.error = unexpectedArgument(arg);
      return parsed;
    }
    if (entry->takesValue && !value) {
      if (i + 1 >= args.size()) {
        parsed.error = "option " + quoted(shown) + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    parsed.error = take(line, entry->option, value.value_or(""));
    if (!parsed.error.empty()) return parsed;
  }
  return parsed;
}

std::string usageText(const std::string& installedData) {
  return "Usage: thornkeeper [OPTION]...\n"
         "Shows and prints the Thornkeeper sheets (TKSUPT1 to TKSUPT4) and prints the\n"
         "instructions (INSTRUCT.DOC, CATALOG).\n"
         "\n"
         "  --data-dir=DIR     look for the sheet and instruction files in DIR\n"
         "  --printer=DEST     where printouts go: a print queue; an ipp:// or ipps://\n"
         "                     printer; a name ending in .pdf (a PDF document of the\n"
         "                     pages, made anew by each printout); a path beginning\n"
         "                     with / or . (a file, appended to, or a device); |COMMAND\n"
         "                     (run by /bin/sh, reading the printout); or - for\n"
         "                     standard output (with --print); default:\n"
         "                     THORNKEEPER_PRINTER, else the default printer\n"
         "  --copies=N         print N copies of each printout\n"
         "  -o NAME=VALUE      a job option for a print queue or ipp:// printer, as in\n"
         "                     -o media=A4 or -o sides=two-sided-long-edge, repeatable;\n"
         "                     a PDF file takes -o media=PAPER (A4, Letter, Legal, ...)\n"
         "  --print=WHAT       print rules, character, sequence, universe or instructions\n"
         "                     without the title screen, then exit\n"
         "  -h, --help         show this help and exit\n"
         "  --version          show the version and exit\n"
         "\n"
         "The sheet and instruction files are looked for in the --data-dir folder, else\n"
         "in the folder that THORNKEEPER_DATA names, else in the current folder when it\n"
         "holds any of them, else in the folder they were installed in:\n"
         "  " +
         installedData +
         "\n"
         "\n"
         "Exit status: 0 when done, 1 when a printout failed or the terminal went away,\n"
         "2 for a usage error (thornkeeper(6) lists the others).\n";
}

}  // namespace tk
