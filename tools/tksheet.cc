// tksheet: writes, reads back, checks and measures Thornkeeper sheet files.
// Every command works a piece at a time, so that its memory stays the same
// on input of any size.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/page_buffer.h"
#include "base/printable.h"
#include "output_file.h"
#include "reading/sheet_codec.h"
#include "reading/sheet_layout.h"

namespace {

const char kUsage[] =
    "Usage: tksheet encode [--substitute] SRC OUT\n"
    "                                     UTF-8 text to a sheet file\n"
    "       tksheet decode SHEET [OUT]    a sheet file as UTF-8 text\n"
    "       tksheet check SHEET...        report every break of the writing rules\n"
    "       tksheet info SHEET-OR-TEXT    lines and pages on the screen and on paper\n"
    "       tksheet --help | --version\n"
    "\"-\" stands for standard input or output. Each command takes --help; \"--\"\n"
    "ends the options, before a file name that begins with \"-\".\n";

const char kEncodeHelp[] =
    "Usage: tksheet encode [--substitute] SRC OUT\n"
    "Writes the sheet file OUT from the UTF-8 text SRC; \"-\" as SRC reads standard\n"
    "input, \"-\" as OUT writes standard output.\n"
    "  Line ends are LF or CR LF; a form feed (U+000C) is a stored page break.\n"
    "  A tab stands for blanks up to the next multiple of 8 columns, as expand(1)\n"
    "  writes them. A byte-order mark at the start is skipped.\n"
    "  Every character must be in code page 437. Codes 251 to 255 fit only some\n"
    "  columns of a line (counted from 1, tabs expanded, a page break included):\n"
    "    code 251 \u221A                columns 1, 2, 4, 5, 7, 8, ...\n"
    "    codes 252 \u207F, 253 \u00B2        columns 2, 5, 8, ...\n"
    "    codes 254 \u25A0, 255 U+00A0   no column\n"
    "Every character that cannot be stored is reported as SRC:LINE:COLUMN: with\n"
    "the character, its code point and what to do (the first 20, then how many\n"
    "more), and OUT is left as it was: it is replaced only by a complete sheet.\n"
    "With --substitute, a character for which that report names a replacement\n"
    "(typographic quotes and dashes, an ellipsis, a letter with an accent that\n"
    "code page 437 lacks, a blank it cannot store) is stored as that replacement,\n"
    "and how many were replaced is told on standard error.\n"
    "A character stored as a code from 1 to 31 (such as \u266A, code 13) is\n"
    "reported as SRC:LINE:COLUMN: warning: a printer device that takes code page\n"
    "437 obeys it as a control; the sheet is written all the same.\n";

const char kDecodeHelp[] =
    "Usage: tksheet decode SHEET [OUT]\n"
    "Writes the sheet as UTF-8 text to OUT, standard output when OUT is \"-\" or\n"
    "missing: LF line ends, page breaks as form feeds. \"-\" as SHEET reads\n"
    "standard input. A file that is text (line ends, no line-end marker) is\n"
    "refused: it reads as it is.\n";

const char kCheckHelp[] =
    "Usage: tksheet check SHEET...\n"
    "Reports each byte that breaks the writing rules, with its position from 1:\n"
    "the first 20 of a file, then how many more; a file of 1000 such bytes is no\n"
    "sheet, and reading it stops there.\n"
    "A file that is text (line ends, no line-end marker) is told as such: tksheet\n"
    "info tells whether encode can store it.\n"
    "Exit status: 0 when every file is sound, 1 when one is damaged, unreadable or\n"
    "text, or the report cannot be written, 2 for a usage error.\n";

const char kInfoHelp[] =
    "Usage: tksheet info SHEET-OR-TEXT\n"
    "Tells how a sheet falls into pages: its lines and stored page breaks, its\n"
    "pages on the screen (22 lines each; a line wider than 80 columns takes more\n"
    "than one row) and its printed pages (55 lines each, behind a margin of 3;\n"
    "a line longer than 132 characters with its margin is folded, and its folds\n"
    "fill paper as the PDF and thornkeeper --pages count them). Warns of\n"
    "each line wider than 80 columns, of each printed page that holds 5 lines\n"
    "or fewer in a printout of more than one page, and, with its column, of each\n"
    "code from 1 to 31 that a printer device would obey as a control. A file\n"
    "that holds byte 255 is taken as a sheet file, any other as the text for\n"
    "one, as tksheet encode reads it. Exit status: 0 whether or not there are\n"
    "warnings; 1 when the file cannot be read, the text holds a character that\n"
    "cannot be stored or the report cannot be written.\n";

constexpr std::size_t kPiece = 128 << 10;
// An input with this many problems is no text for a sheet: reading stops.
constexpr std::uint64_t kGiveUpAfter = 1000;

// A file name as messages show it: "-" as "<stdin>", control characters
// (C1 ones too) and bytes that are not UTF-8 escaped, as the program shows
// them, so that a name cannot act on the terminal.
std::string shown(const std::string& path) {
  if (path == "-") return "<stdin>";
  return tk::printable(path);
}

void cannot(const char* what, const std::string& path, const std::string& reason) {
  const std::string name =
      std::strcmp(what, "write") == 0 && path == "-" ? "to standard output" : shown(path);
  std::fprintf(stderr, "tksheet: cannot %s %s: %s\n", what, name.c_str(), reason.c_str());
}

// Flushes what a command printed to standard output; false, with a message,
// when any of it could not be written (a full disk, a closed descriptor).
bool standardOutputWritten() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  cannot("write", "-", errno != 0 ? std::strerror(errno) : "write error");
  return false;
}

// A file read a piece at a time; "-" is standard input.
class Input {
 public:
  explicit Input(const std::string& path) : path_(path), piece_(kPiece) {
    fd_ = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) cannot("read", path, std::strerror(errno));
  }
  ~Input() {
    if (fd_ > STDIN_FILENO) ::close(fd_);
  }
  bool opened() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The next piece; empty at the end. `failed` is set after a read error,
  // which has been reported.
  std::string_view next() {
    while (true) {
      ssize_t got = ::read(fd_, piece_.data(), kPiece);
      if (got >= 0) return {piece_.data(), static_cast<std::size_t>(got)};
      if (errno == EINTR) continue;
      cannot("read", path_, std::strerror(errno));
      failed = true;
      return {};
    }
  }
  bool failed = false;

 private:
  std::string path_;
  tk::PageBuffer piece_;
  int fd_ = -1;
};

// Reports the encoder's problems as SRC:LINE:COLUMN: lines; true if any.
bool reportProblems(const tk::SheetEncoder& encoder, const std::string& src, bool gaveUp) {
  const std::string name = shown(src);
  for (const tk::EncodeError& e : encoder.problems()) {
    std::fprintf(stderr, "%s:%lld:%lld: %s\n", name.c_str(), static_cast<long long>(e.line),
                 static_cast<long long>(e.column), e.message.c_str());
  }
  const std::uint64_t total = encoder.problemCount();
  const std::uint64_t more = total - encoder.problems().size();
  if (gaveUp) {
    std::fprintf(stderr, "%s: and %llu more problems; stopped reading there, after %llu problems\n",
                 name.c_str(), static_cast<unsigned long long>(more),
                 static_cast<unsigned long long>(total));
  } else if (more > 0) {
    std::fprintf(stderr, "%s: and %llu more %s (%llu in all)\n", name.c_str(),
                 static_cast<unsigned long long>(more), more == 1 ? "problem" : "problems",
                 static_cast<unsigned long long>(total));
  }
  return total > 0;
}

// Reports the codes that a printer device obeys as SRC:LINE:COLUMN: warning:
// lines.
void reportWarnings(const tk::SheetEncoder& encoder, const std::string& src) {
  const std::string name = shown(src);
  for (const tk::EncodeError& w : encoder.warnings()) {
    std::fprintf(stderr, "%s:%lld:%lld: warning: %s\n", name.c_str(),
                 static_cast<long long>(w.line), static_cast<long long>(w.column),
                 w.message.c_str());
  }
  if (encoder.warningCount() > encoder.warnings().size()) {
    std::fprintf(
        stderr, "%s: and %llu more warnings\n", name.c_str(),
        static_cast<unsigned long long>(encoder.warningCount() - encoder.warnings().size()));
  }
}

// True, with a message, when the input and OUT are one file: writing OUT
// would replace the file being read, as a mistyped name easily makes it
// do, or feed the tool its own output (`tksheet decode S >> S`). Asked of
// the input as opened, standard input included, and of standard output
// for "-".
bool sameFile(const std::string& command, const Input& in, const std::string& src,
              const std::string& out) {
  struct stat input {};
  struct stat to {};
  if (::fstat(in.fd(), &input) != 0 || !S_ISREG(input.st_mode)) return false;
  if (out == "-" ? ::fstat(STDOUT_FILENO, &to) != 0 : ::stat(out.c_str(), &to) != 0) return false;
  if (input.st_dev != to.st_dev || input.st_ino != to.st_ino) return false;
  std::fprintf(stderr, "tksheet %s: %s and %s are the same file\n", command.c_str(),
               shown(src).c_str(), out == "-" ? "standard output" : shown(out).c_str());
  return true;
}

// A refusal whose problems name replacements says that --substitute
// stores them, so that they need not be made by hand.
void tellReplaceable(const tk::SheetEncoder& encoder) {
  const std::uint64_t replaceable = encoder.replaceableProblems();
  if (replaceable == 0) return;
  const std::uint64_t others = encoder.problemCount() - replaceable;
  if (replaceable == 1) {
    std::fputs("tksheet: encode --substitute would store the suggested replacement", stderr);
  } else {
    std::fprintf(stderr, "tksheet: encode --substitute would store %s%llu suggested replacements",
                 others == 0 ? "the " : "", static_cast<unsigned long long>(replaceable));
  }
  if (others > 0) {
    std::fprintf(stderr, "; the other %llu must be fixed by hand",
                 static_cast<unsigned long long>(others));
  }
  std::fputs("\n", stderr);
}

int encode(const std::string& src, const std::string& out, bool substitute) {
  Input in(src);
  if (!in.opened() || sameFile("encode", in, src, out)) return 1;
  tk::OutputFile file;
  std::string error;
  if (!file.open(out, error)) {
    cannot("write", out, error);
    return 1;
  }
  tk::SheetEncoder encoder;
  if (substitute) encoder.substituteSuggested();
  std::string bytes;
  bool gaveUp = false;
  for (std::string_view piece = in.next(); !piece.empty(); piece = in.next()) {
    bytes.clear();
    encoder.encode(piece, bytes);
    if (encoder.problemCount() >= kGiveUpAfter) {
      gaveUp = true;
      break;
    }
    // Once there is a problem there is nothing worth writing.
    if (encoder.problemCount() == 0 && !file.write(bytes.data(), bytes.size(), error)) {
      cannot("write", out, error);
      return 1;
    }
  }
  if (in.failed) return 1;
  bytes.clear();
  if (!gaveUp) encoder.finish(bytes);
  if (reportProblems(encoder, src, gaveUp)) {
    if (out == "-") {
      std::fputs("tksheet: nothing written\n", stderr);
    } else {
      std::fprintf(stderr, "tksheet: %s not written\n", shown(out).c_str());
    }
    if (!gaveUp) tellReplaceable(encoder);
    return 1;
  }
  if (!file.write(bytes.data(), bytes.size(), error) || !file.commit(error)) {
    cannot("write", out, error);
    return 1;
  }
  reportWarnings(encoder, src);
  if (substitute) {
    std::uint64_t made = encoder.substitutions();
    std::fprintf(stderr, "tksheet: %s: %llu %s replaced\n", shown(src).c_str(),
                 static_cast<unsigned long long>(made), made == 1 ? "character" : "characters");
  }
  return 0;
}

// Text written for a sheet has line ends but never byte 255, which every
// sheet of more than one line holds as its line-end marker.
bool looksLikeText(std::string_view start) {
  return start.find('\n') != std::string_view::npos && start.find('\xFF') == std::string_view::npos;
}

int decode(const std::string& path, const std::string& out) {
  Input in(path);
  if (!in.opened() || sameFile("decode", in, path, out)) return 1;
  std::string_view first = in.next();
  // Decoded, a text comes out as noise: it reads as it is.
  if (looksLikeText(first)) {
    std::fprintf(stderr, "tksheet decode: %s is text, not a sheet file: it reads as it is\n",
                 shown(path).c_str());
    return 1;
  }
  // Standard output takes the text as it comes: decoding cannot fail
  // halfway but for a read error, which is reported.
  tk::OutputFile file;
  std::string error;
  if (out != "-" && !file.open(out, error)) {
    cannot("write", out, error);
    return 1;
  }
  std::string text(tk::SheetDecoder::maxTextSize(kPiece), '\0');
  tk::SheetDecoder decoder;
  for (std::string_view piece = first; !piece.empty(); piece = in.next()) {
    std::size_t size = decoder.decode(piece, text.data());
    bool written = out == "-" ? std::fwrite(text.data(), 1, size, stdout) == size
                              : file.write(text.data(), size, error);
    if (!written) {
      cannot("write", out, out == "-" ? std::strerror(errno) : error);
      return 1;
    }
  }
  if (in.failed) return 1;
  if (out == "-") {
    if (std::fflush(stdout) != 0) {
      cannot("write", out, std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (!file.commit(error)) {
    cannot("write", out, error);
    return 1;
  }
  return 0;
}

// After the faults told, how many more there are, and whether reading
// stopped at kGiveUpAfter.
void reportMoreFaults(const tk::SheetChecker& checker, const std::string& path, bool gaveUp) {
  const std::uint64_t total = checker.faultCount();
  const std::uint64_t more = total - std::min<std::uint64_t>(total, tk::SheetChecker::kMaxKept);
  const std::string name = shown(path);
  if (gaveUp) {
    std::printf("%s: and %llu more faults; stopped reading there, after %llu faults\n",
                name.c_str(), static_cast<unsigned long long>(more),
                static_cast<unsigned long long>(total));
  } else if (more > 0) {
    std::printf("%s: and %llu more %s (%llu in all)\n", name.c_str(),
                static_cast<unsigned long long>(more), more == 1 ? "fault" : "faults",
                static_cast<unsigned long long>(total));
  }
}

int check(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    Input in(paths[i]);
    if (!in.opened()) {
      status = 1;
      continue;
    }
    tk::SheetChecker checker;
    std::vector<tk::SheetFault> faults;
    bool gaveUp = false;
    std::string_view first = in.next();
    // A text would pass as a sheet of one long line, and its own problems
    // go untold: they are info's and encode's to tell.
    if (looksLikeText(first)) {
      const std::string name = shown(paths[i]);
      std::fprintf(stderr,
                   "tksheet check: %s is text, not a sheet file; \"tksheet info %s\" tells "
                   "whether encode can store it\n",
                   name.c_str(), name.c_str());
      status = 1;
      continue;
    }
    for (std::string_view piece = first; !piece.empty() && !gaveUp; piece = in.next()) {
      faults.clear();
      checker.check(piece, faults);
      for (const tk::SheetFault& fault : faults) {
        std::printf("%s: byte %llu: %s\n", shown(paths[i]).c_str(),
                    static_cast<unsigned long long>(fault.position), fault.message.c_str());
      }
      gaveUp = checker.faultCount() >= kGiveUpAfter;
    }
    reportMoreFaults(checker, paths[i], gaveUp);
    if (checker.faultCount() > 0 || in.failed) status = 1;
  }
  if (!standardOutputWritten()) status = 1;
  return status;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void printLayout(const std::string& path, bool sheet, const tk::SheetLayout& layout) {
  const std::string name = shown(path);
  std::printf("%s (%s): %s, %s\n", name.c_str(), sheet ? "a sheet file" : "text for a sheet",
              plural(layout.lines(), "line", "lines").c_str(),
              layout.pageBreaks() == 0
                  ? "no stored page breaks"
                  : plural(layout.pageBreaks(), "stored page break", "stored page breaks").c_str());
  std::string screen = "  on the screen: " + plural(layout.screenPages(), "page", "pages") +
                       " of up to " + std::to_string(tk::SheetLayout::kScreenLines) + " lines";
  if (layout.wideLines() > 0) {
    screen += "; " + plural(layout.wideLines(), "line takes", "lines take") + " more than one row";
  }
  std::printf("%s\n", screen.c_str());
  std::string paper = "  on paper: " + plural(layout.printedPages(), "page", "pages") +
                      " of up to " + std::to_string(tk::SheetLayout::kPrintedLines) + " lines";
  if (layout.foldedLines() > 0) {
    paper += "; " + plural(layout.foldedLines(), "line is", "lines are") + " folded";
  }
  std::printf("%s\n", paper.c_str());
  std::string onPages = "  lines on each printed page:";
  const auto& counts = layout.linesOnPages();
  for (std::size_t i = 0; i < counts.size() && i < 30; ++i) {
    onPages += (i == 0 ? " " : ", ") + std::to_string(counts[i]);
  }
  if (layout.printedPages() > 30) onPages += ", ...";
  std::printf("%s\n", onPages.c_str());
  for (const tk::LayoutWarning& w : layout.warnings()) {
    std::string place = std::to_string(w.line);
    if (w.column > 0) {
      place += ':';  // piece by piece: g++ 12 warns wrongly about ":" + string
      place += std::to_string(w.column);
    }
    std::printf("%s:%s: warning: %s\n", name.c_str(), place.c_str(), w.message.c_str());
  }
  if (layout.warningCount() > layout.warnings().size()) {
    std::printf("%s: and %llu more warnings\n", name.c_str(),
                static_cast<unsigned long long>(layout.warningCount() - layout.warnings().size()));
  }
}

int info(const std::string& path) {
  Input in(path);
  if (!in.opened()) return 1;
  std::string_view piece = in.next();
  // A sheet of more than one line holds a line-end marker; text never holds
  // byte 255, which UTF-8 does not use.
  const bool sheet = piece.find('\xFF') != std::string_view::npos;
  tk::SheetEncoder encoder;
  tk::SheetDecoder decoder;
  tk::SheetLayout layout;
  std::string bytes, text;
  bool gaveUp = false;
  auto measure = [&](std::string_view sheetBytes) {
    text.clear();
    decoder.decode(sheetBytes, text);
    layout.take(text);
  };
  for (; !piece.empty(); piece = in.next()) {
    if (sheet) {
      measure(piece);
      continue;
    }
    bytes.clear();
    encoder.encode(piece, bytes);
    measure(bytes);
    if (encoder.problemCount() >= kGiveUpAfter) {
      gaveUp = true;
      break;
    }
  }
  if (in.failed) return 1;
  if (!sheet && !gaveUp) {
    bytes.clear();
    encoder.finish(bytes);
    measure(bytes);
  }
  layout.finish();
  const bool problems = reportProblems(encoder, path, gaveUp);
  if (problems && !gaveUp) tellReplaceable(encoder);
  // The lines and pages of the part read before giving up are not the file's.
  if (!gaveUp) printLayout(path, sheet, layout);
  if (!standardOutputWritten()) return 1;
  return problems ? 1 : 0;
}

}  // namespace

#ifndef THORNKEEPER_VERSION
#define THORNKEEPER_VERSION "0.0"
#endif

// The version, and the block loop that decoding runs here (THORNKEEPER_VECTOR
// chooses among those listed).
static std::string versionText() {
  // (Appended piece by piece: g++ 12 warns wrongly of overlapping copies
  // in a chain of additions.)
  std::string text = "tksheet (thornkeeper) " THORNKEEPER_VERSION "\nblock loop: ";
  text.append(tk::blockLoopName(tk::SheetDecoder().loop())).append(" (of");
  for (tk::BlockLoop loop : tk::runnableBlockLoops())
    text.append(" ").append(tk::blockLoopName(loop));
  text.append(")\n");
  return text;
}

// Help and version texts fail, as GNU tools do, when they cannot be written.
static int printText(const char* text) {
  // A reader that goes away is such a failure too, not death by SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tksheet: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

namespace {

// Reads options with getopt_long, as GNU tools do: long names shortened to
// any unambiguous beginning, short ones grouped, "--" before a file name
// that begins with "-". getopt_long's own messages name `name`.
class Options {
 public:
  Options(std::string name, int argc, char** argv) : name_(std::move(name)) {
    args_.push_back(name_.data());
    for (int i = 0; i < argc; ++i) args_.push_back(argv[i]);
    args_.push_back(nullptr);
  }
  // The next option's code; -1 after the last, '?' for a bad one, which
  // getopt_long has reported.
  int next(const char* shortOptions, const struct option* longOptions) {
    if (!started_) {
      optind = 0;  // starts getopt_long over
      opterr = 1;
      started_ = true;
    }
    return getopt_long(static_cast<int>(args_.size() - 1), args_.data(), shortOptions, longOptions,
                       nullptr);
  }
  // The words that are not options, once next() has given -1.
  std::vector<std::string> operands() const {
    return std::vector<std::string>(args_.begin() + optind, args_.end() - 1);
  }

 private:
  std::string name_;
  std::vector<char*> args_;
  bool started_ = false;
};

constexpr struct option kTopOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};
constexpr struct option kCommandOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"substitute", no_argument, nullptr, 's'},  // encode only
    {nullptr, 0, nullptr, 0},
};

struct Command {
  const char* name;
  const char* help;
  std::size_t fewest;  // file names
  std::size_t most;
};

constexpr Command kCommands[] = {
    {"encode", kEncodeHelp, 2, 2},
    {"decode", kDecodeHelp, 1, 2},
    {"check", kCheckHelp, 1, static_cast<std::size_t>(-1)},
    {"info", kInfoHelp, 1, 1},
};

int usageError(const std::string& name) {
  std::fprintf(stderr, "Try '%s --help'.\n", name.c_str());
  return 2;
}

// What is wrong with the number of file names, in the words GNU tools use.
std::string operandProblem(const Command& command, const std::vector<std::string>& files) {
  if (files.size() > command.most) return "extra operand '" + shown(files[command.most]) + "'";
  if (files.empty()) return "missing file operand";
  std::string problem = "missing file operand after '";
  problem += shown(files.back());
  problem += "'";
  return problem;
}

int run(const Command& command, const std::vector<std::string>& files, bool substitute) {
  const std::string name = command.name;
  if (name == "encode") return encode(files[0], files[1], substitute);
  if (name == "decode") return decode(files[0], files.size() == 2 ? files[1] : "-");
  if (name == "info") return info(files[0]);
  std::vector<char*> paths;
  for (const std::string& file : files) paths.push_back(const_cast<char*>(file.c_str()));
  return check(static_cast<int>(paths.size()), paths.data());
}

int runCommand(const Command& command, int argc, char** argv) {
  const std::string name = std::string("tksheet ") + command.name;
  Options options(name, argc, argv);
  bool help = false;
  bool substitute = false;
  // Options may come before, between or after the file names, as with GNU
  // tools; "--" ends them.
  for (int code; (code = options.next("h", kCommandOptions)) != -1;) {
    if (code == 's' && std::strcmp(command.name, "encode") == 0) {
      substitute = true;
    } else if (code == 's') {
      std::fprintf(stderr, "%s: --substitute is an option of tksheet encode\n", name.c_str());
      return usageError(name);
    } else if (code != 'h') {
      return usageError(name);
    } else {
      help = true;
    }
  }
  if (help) return printText(command.help);
  std::vector<std::string> files = options.operands();
  if (files.size() < command.fewest || files.size() > command.most) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), operandProblem(command, files).c_str());
    return usageError(name);
  }
  return run(command, files, substitute);
}

}  // namespace

int main(int argc, char** argv) {
  Options options("tksheet", argc - 1, argv + 1);
  bool help = false;
  bool version = false;
  // '+': the options of tksheet itself end at the command.
  for (int code; (code = options.next("+hv", kTopOptions)) != -1;) {
    if (code == 'h') {
      help = true;
    } else if (code == 'v') {
      version = true;
    } else {
      return usageError("tksheet");
    }
  }
  if (help) return printText(kUsage);
  if (version) return printText(versionText().c_str());
  std::vector<std::string> words = options.operands();
  if (words.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  tk::removeTemporaryFileOnSignals();
  const int first = argc - static_cast<int>(words.size());
  for (const Command& command : kCommands) {
    if (words[0] == command.name) return runCommand(command, argc - first - 1, argv + first + 1);
  }
  std::fprintf(stderr, "tksheet: unknown command '%s'\n%s", shown(words[0]).c_str(), kUsage);
  return 2;
}
