// thornkeeper: the Thornkeeper companion. Shows and prints the game's sheets
// and prints its instructions.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/printable.h"
#include "base/signals.h"
#include "destinations/destination.h"
#include "printer/destination_kind.h"
#include "printer/page_header.h"
#include "printer/page_range.h"
#include "program/sheets.h"
#include "program/traps.h"
#include "screen/terminal.h"
#include "shell/batch_platform.h"
#include "shell/batch_print.h"
#include "shell/data_folder.h"
#include "shell/helper_program.h"
#include "shell/options.h"
#include "shell/printout_paging.h"
#include "shell/start_up.h"
#include "shell/told_failure.h"

#ifndef THORNKEEPER_VERSION
#define THORNKEEPER_VERSION "0.0"
#endif

namespace {

const char kVersionText[] =
    "thornkeeper " THORNKEEPER_VERSION
    "\n"
    "The \"ver C.2\" on the title screen is the edition of the companion whose\n"
    "screens, keys and sheet files this program follows; " THORNKEEPER_VERSION
    " is the version\n"
    "of this program itself.\n";

// `message` holds text from outside made printable already.
[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "thornkeeper: %s\nTry 'thornkeeper --help'.\n",
               tk::withoutPasswords(message).c_str());
  std::exit(2);
}

// --help and --version fail when their text cannot be written, as on a full
// disk or a closed pipe.
[[noreturn]] void printAndExit(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "thornkeeper: cannot write to standard output: %s\n",
                 std::strerror(errno));
    std::exit(1);
  }
  std::exit(0);
}

struct Options {
  tk::CommandLine line;
  tk::DataFolders data;
  tk::PrinterCharset charset = tk::PrinterCharset::kAuto;
};

// A folder the user named must be there; the current and the installed
// folder are looked in for each file that the named ones lack.
tk::DataFolders dataFolders(const tk::CommandLine& line, const std::string& installed) {
  tk::DataFolderClues clues;
  clues.option = line.dataDirGiven ? &line.dataDir : nullptr;
  clues.environment = std::getenv("THORNKEEPER_DATA");
  clues.current = tk::currentFolder();
  clues.installed = installed;
  if (clues.environment != nullptr && *clues.environment == '\0') clues.environment = nullptr;
  for (auto [from, path] : {std::pair{"--data-dir", clues.option ? clues.option->c_str() : nullptr},
                            std::pair{"THORNKEEPER_DATA", clues.environment}}) {
    if (path == nullptr) continue;
    if (std::string problem = tk::folderProblem(path); !problem.empty()) {
      usageError(std::string(from) + " " + tk::printable(path) + ": " + problem);
    }
  }
  return tk::dataFoldersOnDisk(clues);
}

Options readOptions(int argc, char** argv) {
  tk::ParsedCommandLine parsed =
      tk::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) usageError(parsed.error);
  tk::CommandLine& line = parsed.line;
  std::string installed = tk::installedDataFolder();
  if (line.help) printAndExit(tk::usageText(installed, tk::folderProblem(installed).empty()));
  if (line.version) printAndExit(kVersionText);
  if (!line.printerGiven) {
    if (const char* setting = std::getenv("THORNKEEPER_PRINTER")) line.printer = setting;
  }
  if (!line.printOptions.pages.empty() && line.print.empty()) {
    usageError("--pages needs --print: it picks pages of the printout that --print names");
  }
  if (tk::destinationKind(line.printer) == tk::DestinationKind::kStandardOutput &&
      line.print.empty()) {
    usageError(std::string(line.printerGiven ? "--printer -" : "THORNKEEPER_PRINTER=-") +
               " needs --print: without it the screens are on standard output");
  }
  if (std::string refused = tk::refusedOptions(line.printer, line.printOptions); !refused.empty()) {
    usageError(refused);
  }
  const char* charsetSetting = std::getenv("THORNKEEPER_PRINTER_CHARSET");
  std::optional<tk::PrinterCharset> charset = tk::charsetFromSetting(charsetSetting);
  if (!charset) {
    usageError(std::string("THORNKEEPER_PRINTER_CHARSET is '") + tk::printable(charsetSetting) +
               "'; it takes " + tk::kPrinterCharsetChoices);
  }
  tk::DataFolders data = dataFolders(line, installed);
  return {std::move(line), std::move(data), *charset};
}

void tellFailure(const char* lead, const std::string& sentence) {
  std::fputs(tk::toldFailure(lead, sentence).c_str(), stderr);
}

std::string pageCount(std::uint64_t pages) {
  if (pages == 0) return "no pages";
  return "only " + std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

// Page headers are dated once, when the program starts: every page of the
// run's printouts carries the same day.
tk::PrintoutPaging runPaging(const Options& options) {
  std::time_t when = tk::printoutTime(std::getenv("SOURCE_DATE_EPOCH"), std::time(nullptr));
  return tk::printoutPaging(options.line.printer, options.line.printOptions,
                            tk::printoutDate(when));
}

// Pages and the widest line are learnt before anything is sent: a page
// asked for that the printout lacks is refused with nothing printed, and a
// PDF file is sized to the widest line of every part.
int measureFirst(tk::BatchPlatform& platform, tk::PrinterSink& sink, const Options& options,
                 tk::PrintoutMeasure& measure) {
  const tk::CommandLine& line = options.line;
  // Headers of several parts number the pages across them all.
  const bool headedParts = line.print.size() > 1 && runPaging(options).headers;
  if (line.printOptions.pages.empty() && !sink.traits().widestLineFirst &&
      !platform.showsProgress() && !headedParts) {
    return 0;
  }
  std::string error;
  int status = tk::measureInBatch(platform, options.charset, sink.traits().cp437,
                                  runPaging(options), line.print, measure, error);
  if (status == 1) tellFailure("printing failed", error);
  if (status != 0) return status;
  std::uint64_t highest = tk::highestNamedPage(line.printOptions.pages);
  if (highest > measure.pages) {
    std::fprintf(stderr, "thornkeeper: --pages %s asks for page %llu, but the printout has %s.\n",
                 tk::printable(line.pages).c_str(), static_cast<unsigned long long>(highest),
                 pageCount(measure.pages).c_str());
    return 2;
  }
  return 0;
}

// A PDF of several parts is made by a destination that knows where each
// begins, for its bookmarks; every other printout goes to `sink`.
std::unique_ptr<tk::PrinterSink> bookmarkingSink(const Options& options,
                                                 const tk::PrintoutMeasure& measure) {
  const tk::CommandLine& line = options.line;
  tk::PrintOptions marked = line.printOptions;
  marked.dataFolders = options.data.paths();
  marked.parts = tk::bookmarkedParts(line.print, measure, line.printOptions.pages);
  if (marked.parts.empty() || tk::destinationKind(line.printer) != tk::DestinationKind::kPdf) {
    return nullptr;
  }
  return tk::makeDestination(line.printer, marked, tk::printHelperProgram());
}

// What the print helper remarked of a printout (a paper setting passed over,
// a stopped queue that holds the job) is told even when --silent; a remark
// made again of a later printout (a session's PDF made anew) only once.
void tellNotes(const tk::PrintoutRecord& record, std::set<std::string>& told) {
  for (const std::string& note : record.notes) {
    if (!told.insert(note).second) continue;
    std::fprintf(stderr, "thornkeeper: %s\n", tk::shownText(note).c_str());
  }
}

// A batch printout to a print queue or printer says what was sent where,
// as lp says the request id, unless --silent.
void confirmJobs(const Options& options, const tk::PrintoutLog& log) {
  tk::DestinationKind kind = tk::destinationKind(options.line.printer);
  bool confirm = !options.line.silent &&
                 (kind == tk::DestinationKind::kQueue || kind == tk::DestinationKind::kPrinterUri);
  std::set<std::string> told;
  for (const tk::PrintoutRecord& record : log) {
    if (confirm) std::fprintf(stderr, "thornkeeper: %s\n", tk::jobConfirmation(record).c_str());
    tellNotes(record, told);
  }
}

int runBatch(tk::FileSystem& files, tk::PrinterSink& given, const Options& options,
             const tk::PrintoutLog& log) {
  tk::BatchPlatform platform(files);
  // A printout to standard output on a terminal would have the line among
  // its own lines.
  if (tk::destinationKind(options.line.printer) == tk::DestinationKind::kStandardOutput &&
      ::isatty(STDOUT_FILENO) != 0) {
    platform.showNoProgress();
  }
  tk::PrintoutMeasure measure;
  if (int status = measureFirst(platform, given, options, measure); status != 0) return status;
  std::unique_ptr<tk::PrinterSink> bookmarking = bookmarkingSink(options, measure);
  tk::PrinterSink& sink = bookmarking ? *bookmarking : given;
  tk::Program program(platform, sink);
  program.paging = runPaging(options);
  program.printer.setCharset(options.charset);
  tk::BatchProgress progress;
  progress.page = &program.values.pageNumber;
  platform.showProgressOf(&progress);
  auto beforePart = [&](std::size_t part) {
    const std::vector<std::uint64_t>& after = measure.pagesAfterPart;
    progress.part = options.line.print[part];
    progress.pages = part < after.size() ? after[part] - (part > 0 ? after[part - 1] : 0) : 0;
    // The instructions have no page number of their own on the way.
    program.values.pageNumber = 0;
  };
  std::string error;
  int status = tk::printInBatch(program, options.line.print, measure, error, beforePart);
  platform.endProgress();
  if (status == 1) tellFailure("printing failed", error);
  if (status == 0) confirmJobs(options, log);
  return status;
}

int runInteractive(tk::FileSystem& files, tk::PrinterSink& sink, const Options& options,
                   const tk::PrintoutLog& log) {
  tk::TerminalPlatform platform(files);
  if (std::string refusal = platform.start(); !refusal.empty()) {
    std::fprintf(stderr, "thornkeeper: %s\n", refusal.c_str());
    return 2;
  }
  tk::Program program(platform, sink);
  program.paging = runPaging(options);
  program.printer.setCharset(options.charset);
  tk::ProgramEnd end;
  try {
    end = tk::runProgram(program);
  } catch (const std::exception& e) {
    platform.stop();
    std::fprintf(stderr, "thornkeeper: %s\n", tk::shownText(e.what()).c_str());
    return 3;
  }
  // A printout cut short by a signal keeps what was sent.
  program.printer.abandon();
  program.closeAllFiles();
  platform.stop();
  // The page screen of a fast queue is gone in a moment: what each printout
  // became is told once the terminal is given back.
  std::set<std::string> told;
  for (const tk::PrintoutRecord& record : log) {
    if (!options.line.silent) {
      std::fprintf(stderr, "thornkeeper: printed %s\n", tk::printoutLine(record).c_str());
    }
    tellNotes(record, told);
  }
  // The screens show a cause in part or not at all; the terminal, given
  // back, takes each one whole.
  for (const tk::TrappedFailure& trapped : program.failures) {
    tellFailure(trapped.trap == tk::Trap::kPrinter ? "a printout failed" : "an error was reported",
                tk::failureSentence(trapped.failure));
  }
  if (int sig = tk::endingSignal()) return 128 + sig;
  if (end.failure && end.failure->code != tk::ErrorCode::kTerminalGone &&
      end.failure->code != tk::ErrorCode::kEndedBySignal) {
    std::fprintf(stderr, "thornkeeper: %s\n", tk::errorReport(*end.failure).c_str());
  }
  return end.status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of --help that goes away must be a failure the program
  // reports, not the end of it.
  tk::ignoreBrokenPipes();
  Options options = readOptions(argc, argv);
  // No printout goes into the data files, whatever route leads there.
  tk::PrintOptions printOptions = options.line.printOptions;
  printOptions.dataFolders = options.data.paths();
  // A session of the full-screen program keeps every printout in one PDF.
  tk::PrintoutLog log;
  auto sink =
      options.line.print.empty()
          ? tk::makeSessionDestination(options.line.printer, printOptions, tk::printHelperProgram(),
                                       &log)
          : tk::makeDestination(options.line.printer, printOptions, tk::printHelperProgram(), &log);
  int status = options.line.print.empty() ? runInteractive(options.data, *sink, options, log)
                                          : runBatch(options.data, *sink, options, log);
  // A printout that a failure or a signal cut short may still have its
  // destination at work (the print helper): it is ended first, waited for
  // briefly.
  sink.reset();
  // A signal ends the program as it would have without handlers, once the
  // terminal is given back: a shell sees which one it was.
  if (int sig = tk::endingSignal()) tk::endBySignal(sig);
  return status;
}
