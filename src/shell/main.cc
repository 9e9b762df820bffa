// thornkeeper: the Thornkeeper companion. Shows and prints the game's sheets
// and prints its instructions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "base/posix_file_system.h"
#include "base/printable.h"
#include "base/signals.h"
#include "printer/destination.h"
#include "program/sheets.h"
#include "program/traps.h"
#include "screen/terminal.h"
#include "shell/batch_platform.h"
#include "shell/batch_print.h"
#include "shell/start_up.h"

#ifndef THORNKEEPER_VERSION
#define THORNKEEPER_VERSION "0.0"
#endif

namespace {

struct Options {
  std::string dataDir;
  std::string printer;
  bool printerGiven = false;
  std::string print;
  tk::PrinterCharset charset = tk::PrinterCharset::kAuto;
};

const char kUsage[] =
    "Usage: thornkeeper [--data-dir DIR] [--printer DEST] [--print WHAT]\n"
    "\n"
    "Shows and prints the Thornkeeper sheets (TKSUPT1-TKSUPT4) and prints the\n"
    "instructions (INSTRUCT.DOC, CATALOG), found in the current folder.\n"
    "\n"
    "  --data-dir DIR   look for the sheet and instruction files in DIR\n"
    "  --printer DEST   where printouts go: a path beginning with / or . (a file,\n"
    "                   appended to, or a device), |COMMAND (run by /bin/sh, reading\n"
    "                   the printout), or a print queue name; default: the\n"
    "                   THORNKEEPER_PRINTER setting, else the system's default printer\n"
    "  --print WHAT     print rules, character, sequence, universe or instructions\n"
    "                   without the title screen, then exit\n"
    "  --help           show this help\n"
    "  --version        show the version\n";

// Messages quote what the user gave escaped: nothing from outside reaches
// the terminal as a control code.
std::string quoted(const std::string& text) { return "'" + tk::printable(text) + "'"; }

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "thornkeeper: %s\nTry 'thornkeeper --help'.\n", message.c_str());
  std::exit(2);
}

// Sets an option's value; the same option again must say the same.
void setOnce(std::string& value, bool& given, const char* name, const std::string& now) {
  if (given && value != now) {
    usageError(std::string(name) + " given twice: " + quoted(value) + " and " + quoted(now));
  }
  value = now;
  given = true;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  bool help = false;
  bool version = false;
  bool dataDirGiven = false;
  bool printGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> std::string {
      std::string prefix = std::string(name) + "=";
      if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
      if (i + 1 >= argc) usageError(std::string(name) + " needs a value");
      return argv[++i];
    };
    auto is = [&](const char* name) {
      return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
    };
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (is("--help") || is("--version")) {
      usageError(arg.substr(0, arg.find('=')) + " takes no value");
    } else if (is("--data-dir")) {
      setOnce(options.dataDir, dataDirGiven, "--data-dir", value("--data-dir"));
    } else if (is("--printer")) {
      setOnce(options.printer, options.printerGiven, "--printer", value("--printer"));
    } else if (is("--print")) {
      setOnce(options.print, printGiven, "--print", value("--print"));
      if (options.print != "instructions" && !tk::sheetNamed(options.print)) {
        usageError("--print takes rules, character, sequence, universe or instructions, not " +
                   quoted(options.print));
      }
    } else if (arg.empty() || arg[0] != '-') {
      usageError("unexpected argument " + quoted(arg) + ": the program takes only options");
    } else {
      usageError("unknown option " + quoted(arg));
    }
  }
  if (help) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (version) {
    std::printf("thornkeeper %s\n", THORNKEEPER_VERSION);
    std::exit(0);
  }
  if (!options.printerGiven) {
    if (const char* setting = std::getenv("THORNKEEPER_PRINTER")) options.printer = setting;
  }
  const char* charset = std::getenv("THORNKEEPER_PRINTER_CHARSET");
  if (auto chosen = tk::charsetFromSetting(charset)) {
    options.charset = *chosen;
  } else {
    std::fprintf(stderr, "thornkeeper: THORNKEEPER_PRINTER_CHARSET is %s; it takes %s\n",
                 quoted(charset).c_str(), tk::kPrinterCharsetChoices);
    std::exit(2);
  }
  return options;
}

int runBatch(tk::FileSystem& files, tk::PrinterSink& sink, const Options& options) {
  tk::BatchPlatform platform(files);
  tk::Program program(platform, sink);
  platform.showPagesOf(&program.values.pageNumber);
  program.printer.setCharset(options.charset);
  std::string error;
  int status = tk::printInBatch(program, options.print, error);
  if (status == 1) {
    std::fprintf(stderr, "thornkeeper: printing failed: %s\n", tk::printable(error).c_str());
  }
  return status;
}

int runInteractive(tk::FileSystem& files, tk::PrinterSink& sink, const Options& options) {
  tk::TerminalPlatform platform(files);
  if (std::string refusal = platform.start(); !refusal.empty()) {
    std::fprintf(stderr, "thornkeeper: %s\n", refusal.c_str());
    return 2;
  }
  tk::Program program(platform, sink);
  program.printer.setCharset(options.charset);
  tk::ProgramEnd end;
  try {
    end = tk::runProgram(program);
  } catch (const std::exception& e) {
    platform.stop();
    std::fprintf(stderr, "thornkeeper: %s\n", tk::printable(e.what()).c_str());
    return 3;
  }
  // A printout cut short by a signal keeps what was sent.
  program.printer.abandon();
  program.closeAllFiles();
  platform.stop();
  if (int sig = tk::endingSignal()) return 128 + sig;
  if (end.failure && end.failure->code != tk::ErrorCode::kTerminalGone &&
      end.failure->code != tk::ErrorCode::kEndedBySignal) {
    std::fprintf(stderr, "thornkeeper: %s\n", tk::errorReport(*end.failure).c_str());
  }
  return end.status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  tk::PosixFileSystem files(options.dataDir);
  auto sink = tk::makeDestination(options.printer);
  int status = options.print.empty() ? runInteractive(files, *sink, options)
                                     : runBatch(files, *sink, options);
  // A signal ends the program as it would have without handlers, once the
  // terminal is given back: a shell sees which one it was.
  if (int sig = tk::endingSignal()) tk::endBySignal(sig);
  return status;
}
