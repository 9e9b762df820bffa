#include "instructions/print_instructions.h"

#include <algorithm>

#include "base/page_geometry.h"
#include "program/own_files.h"
#include "program/page_headers.h"
#include "program/traps.h"
#include "screen/prompts.h"

namespace tk {
namespace {

constexpr int kTabWidth = 8;

// Where the printer line holds its characters, as a destination that lays
// out pages counts columns: a tab to the next multiple of 8, every other
// character one; the printer's fold starts a new line.
struct PrintedColumns {
  int lineWidth = 0;  // the printer's; 0 for no fold
  int characters = 0;
  int column = 0;
  int widest = 0;
  std::uint64_t lines = 0;  // printer lines ended, folds included

  void take(std::string_view utf8) {
    for (char c : utf8) {
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
      if (lineWidth > 0 && characters == lineWidth) {
        characters = column = 0;
        ++lines;
      }
      ++characters;
      column = c == '\t' ? (column / kTabWidth + 1) * kTabWidth : column + 1;
      widest = std::max(widest, column);
    }
  }
  void lineEnd() {
    characters = column = 0;
    ++lines;
  }
};

// The printed lines of one instruction file, read through before it is
// printed: how wide and how many. The file is closed again.
PrintedColumns measureFile(Program& program, const char* name, Location openAt, Location readAt) {
  TextFileReader file(program.platform.files().open(name, openAt), readAt);
  PrintedColumns columns{program.printer.lineWidth()};
  std::string piece;
  while (!file.atEnd()) {
    bool lineDone = false;
    while (!lineDone) {
      piece.clear();
      lineDone = file.readLinePiece(piece);
      columns.take(piece);
    }
    columns.lineEnd();
  }
  return columns;
}

struct InstructionsMeasure {
  int widestLine = 0;
  std::uint64_t pages = 0;
};

// For a destination that lays out pages: the instructions are written for
// the screen's 80 columns, as the sheets are, and are sized to their widest
// line, not to the printer's width. Pages count only where they are paged.
InstructionsMeasure measureInstructions(Program& program) {
  PrintedColumns doc =
      measureFile(program, "INSTRUCT.DOC", Location::kInstructOpen, Location::kInstructRead);
  PrintedColumns catalog =
      measureFile(program, "CATALOG", Location::kCatalogOpen, Location::kCatalogRead);
  std::uint64_t lines = doc.lines + catalog.lines;
  return {std::max({kScreenCols, doc.widest, catalog.widest}),
          std::max<std::uint64_t>(1, (lines + kPrintedPageLines - 1) / kPrintedPageLines)};
}

// Where the printed lines of the instructions stand in their pages, when
// they are paged: a page ends after 55 printer lines, folds included, with
// a form feed just before the next line begins, so no page is left empty.
class InstructionPager {
 public:
  InstructionPager(Program& program, std::uint64_t pages)
      : program_(program),
        paged_(program.paging.pagedInstructions || program.paging.headers),
        pages_(pages),
        lineWidth_(program.printer.lineWidth()) {}

  void start() { printPageHeader(program_, title(), 1, pages_, {}); }
  void beginLine() {
    if (paged_ && lines_ == kPrintedPageLines) nextPage();
  }
  // A piece of the line, sent on; a fold that fills the page becomes the
  // page's end.
  void send(std::string_view utf8) {
    PrinterStream& printer = program_.printer;
    if (!paged_) {
      printer.passThrough(utf8);
      return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
      if (lineWidth_ > 0 && characters_ == lineWidth_) {
        characters_ = 0;
        if (++lines_ == kPrintedPageLines) {
          printer.passThrough(utf8.substr(from, i - from));
          from = i;
          nextPage();
        }
      }
      ++characters_;
    }
    printer.passThrough(utf8.substr(from));
  }
  void lineEnd() {
    program_.printer.lineEnd();
    characters_ = 0;
    ++lines_;
  }

 private:
  std::string_view title() const { return kInstructionsTitle; }
  void nextPage() {
    program_.printer.formFeed();
    program_.printer.lineEnd();
    lines_ = 0;
    characters_ = 0;
    printPageHeader(program_, title(), ++page_, pages_, {});
  }

  Program& program_;
  const bool paged_;
  const std::uint64_t pages_;
  const int lineWidth_;
  std::uint64_t page_ = 1;
  int lines_ = 0;
  int characters_ = 0;
};

// Prints one file; false when the stop key ended the printout.
bool printTextFile(Program& program, InstructionPager& pager, const char* name, Location openAt,
                   Location readAt) {
  program.textFile.emplace(program.platform.files().open(name, openAt), readAt);
  std::string piece;
  while (true) {
    if (isStopKey(program.platform.pollKey().key)) {
      program.closeAllFiles();
      program.printer.stop(StopAfter::kLine);
      return false;
    }
    if (program.textFile->atEnd()) break;
    // A line goes out whole before the next poll, in pieces of bounded size.
    pager.beginLine();
    bool lineDone = false;
    while (!lineDone) {
      piece.clear();
      lineDone = program.textFile->readLinePiece(piece);
      pager.send(piece);
    }
    pager.lineEnd();
  }
  program.closeAllFiles();
  return true;
}

}  // namespace

void refusePrintingIntoInstructions(Program& program) {
  for (const char* name : {"INSTRUCT.DOC", "CATALOG"}) {
    refuseAppendingTo(program, name, "an instruction file being printed");
  }
}

Next printInstructionFiles(Program& program) {
  armPrinterTrap(program);
  refusePrintingIntoInstructions(program);
  program.printer.begin(std::string(kInstructionsTitle));
  InstructionsMeasure measure;
  const PrintoutPaging& paging = program.paging;
  if (program.printer.wantsWidestLine() || paging.headers) measure = measureInstructions(program);
  if (program.printer.wantsWidestLine()) program.printer.setWidestLine(measure.widestLine);
  InstructionPager pager(program, measure.pages);
  pager.start();
  if (printTextFile(program, pager, "INSTRUCT.DOC", Location::kInstructOpen,
                    Location::kInstructRead)) {
    printTextFile(program, pager, "CATALOG", Location::kCatalogOpen, Location::kCatalogRead);
  }
  program.printer.end();
  return Next::kRestart;
}

Next printInstructions(Program& program) {
  ScreenModel& screen = program.screen();
  while (true) {
    program.selectNormalColours();
    screen.clear();
    screen.moveTo(5, 21);
    screen.write("Press P to print instructions (Q to quit).");
    Key key = program.platform.readKey();
    screen.write(key);
    if (key == "Q" || key == "q") return Next::kRestart;
    if (key == "P" || key == "p") break;
    program.platform.beep();
  }
  screen.moveTo(20, 28);
  screen.write(kStopHintSentence);
  // The stop hint shows before the printer can hold the program.
  program.platform.showNow();
  return printInstructionFiles(program);
}

}  // namespace tk
