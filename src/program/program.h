// The program's global values and the ways an activity can end. The
// activities and the shell take the Program and work on its values; none
// keeps state of its own.
#ifndef THORNKEEPER_PROGRAM_PROGRAM_H_
#define THORNKEEPER_PROGRAM_PROGRAM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "printer/printer_stream.h"
#include "program/platform_waiter.h"
#include "reading/sheet_reader.h"
#include "reading/text_file.h"
#include "screen/keys.h"
#include "screen/platform.h"
#include "screen/prompts.h"

namespace tk {

// What an activity ends in. Activities give it back up to the top loop,
// which carries it out, so no return ever nests deeper than the last.
enum class Next { kTitleScreen, kRestart, kQuit };

enum class Trap { kNone, kGeneral, kPrinter };

// A failure and the trap that took it.
struct TrappedFailure {
  Failure failure;
  Trap trap;
};

// Values that live for the whole run and that a restart sets back to these
// start values (numbers 0, texts empty).
struct ProgramValues {
  int normalFg = 0, normalBg = 0;
  int highlightFg = 0, highlightBg = 0;
  int bannerColour = 0;
  std::string sheetFileName;
  Key menuKey;
  Trap armedTrap = Trap::kNone;
  int pageNumber = 0;
  int lineCounter = 0;
};

// How printouts are paged beyond their fixed 55 lines, as the shell sets it
// once for the run from the destination and the options; a restart keeps it.
struct PrintoutPaging {
  // A header line above every page (-o prettyprint), laid out by the
  // program itself: for every destination but a print service's queue,
  // which makes its own.
  bool headers = false;
  std::string headerDate;   // "2027-01-03"
  std::string headerTitle;  // --title; empty: what is printed names it
  // The instructions, too, in pages of 55 lines each ended by a form feed,
  // so that page N is the same text in a PDF, on paper from a queue and in
  // --pages N; other destinations get them as one stream of lines.
  bool pagedInstructions = false;
  // A printout of several parts numbers its pages across them all, as
  // --pages counts them: the pages before the part being printed and the
  // whole printout's. 0 pages: each part counts its own.
  std::uint64_t pagesBefore = 0;
  std::uint64_t printoutPages = 0;
};

struct Program {
  Program(Platform& p, PrinterSink& sink)
      : platform(p), printerWaiter(p), printer(sink, &printerWaiter) {}
  // The printer keeps the address of the waiter beside it.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  ScreenModel& screen() { return platform.screen(); }
  Colours normalColours() const { return {values.normalFg, values.normalBg}; }
  Colours highlightColours() const { return {values.highlightFg, values.highlightBg}; }
  void selectNormalColours() { screen().setColours(normalColours()); }
  void waitForEnter() { tk::waitForEnter(platform, highlightColours(), normalColours()); }
  // Closes the sheet or instruction file that is open, if any.
  void closeAllFiles() {
    sheet.reset();
    textFile.reset();
  }

  Platform& platform;
  // The printer waits for a destination that stalls with the screen live
  // and the stop key working.
  PlatformWaiter printerWaiter;
  PrinterStream printer;
  ProgramValues values;
  PrintoutPaging paging;
  // At most one data file is open at a time: one of these.
  std::optional<ReadingState> sheet;
  std::optional<TextFileReader> textFile;
  // Every failure a trap took in this session, in order. Not a value of
  // the screens: a restart keeps them, so that the end of the program can
  // tell each one with its whole cause, which the screens show only in part.
  std::vector<TrappedFailure> failures;
};

}  // namespace tk

#endif  // THORNKEEPER_PROGRAM_PROGRAM_H_
