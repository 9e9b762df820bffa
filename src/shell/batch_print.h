#ifndef THORNKEEPER_SHELL_BATCH_PRINT_H_
#define THORNKEEPER_SHELL_BATCH_PRINT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "printer/print_options.h"
#include "program/program.h"

namespace tk {

struct PrintoutMeasure {
  std::uint64_t pages = 0;                      // as the program pages it: 55 lines or a form feed
  int widestLine = 0;                           // in characters, as the parts tell a PDF file
  std::vector<std::uint64_t> pagesAfterPart{};  // the pages once each part is done
};

// Prints `parts`, each a sheet (by its name in kSheets) or the
// instructions, without the title screen, one after the other as one
// printout: a part that does not end its last page (the instructions) is
// followed by a form feed. `measure` is what measureInBatch learnt of it,
// or nothing where it was not needed: its widest line, for a destination
// that lays out pages, and where each part begins, so that page headers
// number the pages across the parts. Gives the exit status: 0 when done, 1
// on a failure, which `error` then describes, 128 plus the signal's number
// when one ended it. `beforePart` is called with each part's index as it
// begins.
int printInBatch(Program& program, const std::vector<std::string>& parts,
                 const PrintoutMeasure& measure, std::string& error,
                 const std::function<void(std::size_t)>& beforePart = {});

// Makes the printout of `parts` into nothing, as printInBatch would make it
// for a destination that does (or does not) want code page 437, to learn
// its pages and widest line before anything of it goes anywhere. Gives the
// exit status and the error as printInBatch.
// `paging` is the run's, so that pages come out as they will.
int measureInBatch(Platform& platform, PrinterCharset charset, bool wantsCp437,
                   const PrintoutPaging& paging, const std::vector<std::string>& parts,
                   PrintoutMeasure& measure, std::string& error);

// The bookmark of each part of a printout of several, at the page where it
// begins in what the destination is sent (the pages picked); none for a
// printout of one part, and none for a part with no page picked.
std::vector<PrintPart> bookmarkedParts(const std::vector<std::string>& parts,
                                       const PrintoutMeasure& measure,
                                       const std::vector<PageRange>& pages);

// The title of the printout of `parts`: a part's own, or for several
// "Thornkeeper " and their names.
std::string batchTitle(const std::vector<std::string>& parts);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_BATCH_PRINT_H_
