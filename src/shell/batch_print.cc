#include "shell/batch_print.h"

#include <functional>

#include "base/signals.h"
#include "instructions/print_instructions.h"
#include "printer/page_header.h"
#include "printer/page_range.h"
#include "printer/page_range_sink.h"
#include "program/sheets.h"
#include "program/traps.h"
#include "sheet/sheet_output.h"
#include "shell/start_up.h"

namespace tk {
namespace {

// Every part as the menu would print it, each in turn; `beforePart` is
// called with each part's index before it, `afterPart` at its end.
void printParts(Program& program, const std::vector<std::string>& parts,
                const std::function<void(std::size_t)>& beforePart = {},
                const std::function<void()>& afterPart = {}) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (beforePart) beforePart(i);
    if (const Sheet* sheet = sheetNamed(parts[i])) {
      program.values.sheetFileName = sheet->file;
      program.sheet = openSheet(program.platform.files(), program.values.sheetFileName);
      printSheet(program);
    } else {
      printInstructionFiles(program);
      // The next part begins on a page of its own, as it does after a sheet.
      if (i + 1 < parts.size()) {
        program.printer.formFeed();
        program.printer.lineEnd();
      }
    }
    program.closeAllFiles();
    if (afterPart) afterPart();
  }
}

// The whole printout is refused, before its first part is sent, when it
// would go into a file that any part of it reads, and when a sheet it
// prints is nowhere: a pack is not cut short after its first parts.
void refusePrintingIntoParts(Program& program, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (const Sheet* sheet = sheetNamed(part)) {
      program.platform.files().open(std::string(sheet->file), Location::kSheetOpen);
      refusePrintingIntoSheet(program, std::string(sheet->file));
    } else {
      refusePrintingIntoInstructions(program);
    }
  }
}

// Page N of a printout of several parts is its page N in all, as --pages
// counts it, once the measure tells where each part begins.
void numberPagesAcrossParts(PrintoutPaging& paging, const PrintoutMeasure& measure,
                            std::size_t part) {
  const std::vector<std::uint64_t>& after = measure.pagesAfterPart;
  if (after.size() < 2 || part >= after.size()) return;
  paging.pagesBefore = part > 0 ? after[part - 1] : 0;
  paging.printoutPages = measure.pages;
}

int failed(Program& program, const Failure& failure, std::string& error) {
  program.closeAllFiles();
  program.printer.abandon();
  if (failure.code == ErrorCode::kEndedBySignal) return 128 + endingSignal();
  error = failureSentence(failure);
  return 1;
}

}  // namespace

std::string batchTitle(const std::vector<std::string>& parts) {
  if (parts.size() == 1) {
    const Sheet* sheet = sheetNamed(parts.front());
    return std::string(sheet != nullptr ? sheet->title : kInstructionsTitle);
  }
  std::string title = "Thornkeeper";
  for (std::size_t i = 0; i < parts.size(); ++i) title += (i == 0 ? " " : ", ") + parts[i];
  return title;
}

int printInBatch(Program& program, const std::vector<std::string>& parts,
                 const PrintoutMeasure& measure, std::string& error,
                 const std::function<void(std::size_t)>& beforePart) {
  startProgram(program);
  try {
    refusePrintingIntoParts(program, parts);
    program.printer.beginJoined(batchTitle(parts), measure.widestLine);
    printParts(program, parts, [&](std::size_t part) {
      numberPagesAcrossParts(program.paging, measure, part);
      if (beforePart) beforePart(part);
    });
    program.printer.endJoined();
    return 0;
  } catch (const Failure& failure) {
    return failed(program, failure, error);
  }
}

int measureInBatch(Platform& platform, PrinterCharset charset, bool wantsCp437,
                   const PrintoutPaging& paging, const std::vector<std::string>& parts,
                   PrintoutMeasure& measure, std::string& error) {
  PageCountSink counter(wantsCp437, printedPageLines(paging.headers));
  Program program(platform, counter);
  program.paging = paging;
  program.printer.setCharset(charset);
  startProgram(program);
  try {
    // Each part a printout of its own, so that each tells its widest line.
    measure.pagesAfterPart.clear();
    printParts(program, parts, {}, [&] { measure.pagesAfterPart.push_back(counter.pages()); });
  } catch (const Failure& failure) {
    return failed(program, failure, error);
  }
  measure.pages = counter.pages();
  measure.widestLine = counter.widestLine();
  return 0;
}

std::vector<PrintPart> bookmarkedParts(const std::vector<std::string>& parts,
                                       const PrintoutMeasure& measure,
                                       const std::vector<PageRange>& pages) {
  std::vector<PrintPart> marked;
  if (parts.size() < 2 || measure.pagesAfterPart.size() != parts.size()) return marked;
  // Pages picked before page `page`: where it lands in what is sent.
  auto sentBefore = [&](std::uint64_t page) {
    if (pages.empty()) return page - 1;
    std::uint64_t sent = 0;
    for (std::uint64_t p = 1; p < page; ++p) sent += pageSelected(pages, p);
    return sent;
  };
  const std::uint64_t sentInAll = sentBefore(measure.pages + 1);
  std::uint64_t first = 1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::uint64_t at = sentBefore(first) + 1;
    // A part none of whose pages is picked has no bookmark.
    if (at <= sentInAll && sentBefore(measure.pagesAfterPart[i] + 1) >= at) {
      marked.push_back({at, batchTitle({parts[i]})});
    }
    first = measure.pagesAfterPart[i] + 1;
  }
  return marked;
}

}  // namespace tk
