/*
 * Checks the command-line parser, the matching of shortened part names and the --help text. Good
 * command lines stand in a table with a one-line summary of what they must parse to, and mistaken
 * ones in a table with the exact error sentence. Both tables go through parse, and joined puts the
 * words back on one line to name a failing case. The other tests match name beginnings against a
 * list of their own, parse several lines in turn to catch state left over between calls, and
 * search the usage text for its options, line lengths and folder order.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tk {
namespace {

using Words = std::vector<std::string>;

// The words begin after the program's name, so a case's first word is already an option or an
// argument.
ParsedCommandLine parse(const Words& args) { return parseCommandLine(args); }

// Used only to label failures. The blank goes in front of a word once there is text before it, so
// {"-d", "office"} reads "-d office". Nothing is quoted: a word that itself holds a blank looks
// like two.
std::string joined(const Words& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// The parts of a command line that the cases below look at, as one text.
std::string summary(const CommandLine& line) {
  // Fields are written in this fixed order, not in the order of the command line, which is why
  // both -hv and -vh give "help version". A field at its start value is left out, so {} gives an
  // empty text and a case shows only what its words changed.
  std::string text;
  // The Given flag decides, not the text, so that an empty value that was given still shows: -d ""
  // yields "printer=", while no -d at all yields nothing.
  if (line.dataDirGiven) text += " data-dir=" + line.dataDir;
  if (line.printerGiven) text += " printer=" + line.printer;
  for (const std::string& what : line.print) text += " print=" + what;
  // One copy is the start value and is not shown, so a case that checks the number has to ask for
  // some other one.
  if (line.printOptions.copies != 1) text += " copies=" + std::to_string(line.printOptions.copies);
  // The o: prefix keeps job options apart from the settings with fields of their own. For -o
  // copies=4 the table expects "copies=4" and not "o:copies=4": the parser must move it into the
  // copies field.
  for (const JobOption& option : line.printOptions.jobOptions) {
    text += " o:" + option.name + "=" + option.value;
  }
  // An empty title counts as none here, so --title= leaves no trace in the summary.
  if (!line.printOptions.title.empty()) text += " title=" + line.printOptions.title;
  // A last page of 0 stands for an open end. The list 1,3,5- comes out as "page:1-1 page:3-3
  // page:5-end": a single page is a range that ends where it begins.
  for (const PageRange& range : line.printOptions.pages) {
    text += " page:" + std::to_string(range.first) + "-" +
            (range.last == 0 ? "end" : std::to_string(range.last));
  }
  if (line.silent) text += " silent";
  if (line.help) text += " help";
  if (line.version) text += " version";
  // Each part was added with a blank before it, and the first blank is dropped here. The empty
  // text has to be kept from substr(1), which throws when the start lies past the end.
  return text.empty() ? text : text.substr(1);
}

// Each line must parse without an error and give exactly the expected summary, so a setting that
// slips in unasked fails as surely as one that is lost.
TEST(Options, GoodLines) {
  // Repeated options are the cases to watch. In --copies=2 -n 3 -o copies=4 the count goes 2, 3, 4
  // and the last stays, whichever spelling set it. For -P 1-2 --pages 5 the second list replaces
  // the first and leaves page:5-5, whereas a second --print adds its parts after the earlier ones,
  // repeats included.
  const std::pair<Words, std::string> cases[] = {
      {{}, ""},
      // Either form of a value, the short forms, and values glued on.
      {{"--data-dir", "/d", "--printer", "./p.txt", "--print", "rules", "--copies", "3"},
       "data-dir=/d printer=./p.txt print=rules copies=3"},
      {{"--data-dir=/d", "--printer=./p.txt", "--print=rules", "--copies=3"},
       "data-dir=/d printer=./p.txt print=rules copies=3"},
      {{"-d", "office", "-n", "3", "-t", "Session 4"}, "printer=office copies=3 title=Session 4"},
      {{"-doffice", "-n3", "-tSession", "-P3"}, "printer=office copies=3 title=Session page:3-3"},
      {{"--title=", "-d", ""}, "printer="},  // the default printer and title, said out loud
      // The later value of an option given twice wins, as an alias needs.
      {{"--printer", "office", "-d", "home"}, "printer=home"},
      {{"--data-dir=/a", "--data-dir=/b"}, "data-dir=/b"},
      {{"--copies=2", "-n", "3", "-o", "copies=4"}, "copies=4"},
      {{"-o", "copies=4", "--copies=2"}, "copies=2"},
      {{"-t", "a", "--title", "b"}, "title=b"},
      {{"-P", "1-2", "--pages", "5"}, "page:5-5"},
      // Lists add up, in the order given.
      {{"--print", "rules,sequence", "--print=universe", "--print", "rules"},
       "print=rules print=sequence print=universe print=rules"},
      {{"-o", "media=A4", "-osides=two-sided-long-edge", "-o", "job-name=a=b", "-o", "empty="},
       "o:media=A4 o:sides=two-sided-long-edge o:job-name=a=b o:empty="},
      // A name alone switches an option on, and "no" before it off, as lp has it.
      {{"-o", "landscape", "-o", "nofit-to-page", "-o", "no"},
       "o:landscape=true o:fit-to-page=false o:no=true"},
      // Unambiguous beginnings of long names.
      {{"--cop", "2", "--printe", "office", "--pa=2-", "--ti", "T", "--he", "--vers", "--da=/d"},
       "data-dir=/d printer=office copies=2 title=T page:2-end help version"},
      {{"--print", "rules"}, "print=rules"},  // a name that begins another is itself
      // lp's -s keeps the job's id quiet.
      {{"-s"}, "silent"},
      {{"--sil", "-sd", "office"}, "printer=office silent"},
      // Grouped short options.
      {{"-hv"}, "help version"},
      {{"-vh"}, "help version"},
      {{"-hd", "office"}, "printer=office help"},
      {{"-hdoffice"}, "printer=office help"},
      // A value is taken as it stands, whatever it begins with.
      {{"--printer", "-", "--data-dir", "--help", "-o", "-x=-y"},
       "data-dir=--help printer=- o:-x=-y"},
      {{"-d", "--", "-t", "-h"}, "printer=-- title=-h"},
      // -- ends the options.
      {{"--"}, ""},
      {{"-h", "--"}, "help"},
      // Page lists as lp takes them.
      {{"-P", "1,3,5-"}, "page:1-1 page:3-3 page:5-end"},
      {{"-P", "2-4,2-2,10-12"}, "page:2-4 page:2-2 page:10-12"},
      {{"-P", "999999999,1-999999999"}, "page:999999999-999999999 page:1-999999999"},
      // A beginning of a part's name, as for option names; each is one part's.
      {{"--print", "char", "--print=c,r,s,u,i"},
       "print=character print=character print=rules print=sequence print=universe "
       "print=instructions"},
      {{"--print", "instr,univ"}, "print=instructions print=universe"},
      {{"--title", "Sitzung 4 \xE2\x80\x94 Spielleiter\\in"},
       "title=Sitzung 4 \xE2\x80\x94 Spielleiter\\in"},
  };
  for (const auto& [args, expected] : cases) {
    ParsedCommandLine parsed = parse(args);
    // An expectation, not an assertion: after an unexpected error the summary is still compared
    // and the remaining cases still run.
    EXPECT_EQ(parsed.error, "") << joined(args);
    EXPECT_EQ(summary(parsed.line), expected) << joined(args);
  }
}

// Only the error is compared, not what was parsed before it. The sentence must match in full, so
// rewording a message in the parser means changing each case here that quotes it.
TEST(Options, Mistakes) {
  // The messages adapt to the mistake. Blanks in a page list bring a corrected list only where one
  // is left without them: "1, 3-" with a tab and 4 suggests '1,3-4', but "1 x" gets no suggestion.
  // Control codes and broken UTF-8 are expected back as escapes, such as \x1B, so that a message
  // cannot send them on to the terminal. An abbreviated option is reported by its full name:
  // --printe without a value names --printer.
  const std::pair<Words, std::string> cases[] = {
      {{"rules"}, "unexpected argument 'rules' (to print it: --print rules)"},
      {{"instructions"}, "unexpected argument 'instructions' (to print it: --print instructions)"},
      {{"office"}, "unexpected argument 'office'"},
      {{"-"}, "unexpected argument '-'"},
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"--print", "rules", "--", "character"},
       "unexpected argument 'character' (to print it: --print character)"},
      // A word that does not belong is refused before --help is acted on.
      {{"--version", "extra"}, "unexpected argument 'extra'"},
      {{"--help", "--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus", "--help"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus'"},
      {{"--Print=rules"}, "unrecognized option '--Print'"},
      {{"--prin", "rules"}, "option '--prin' is ambiguous: it may be --printer or --print"},
      {{"--p=2"}, "option '--p' is ambiguous: it may be --printer or --print or --pages"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-hx"}, "invalid option -- 'x'"},
      {{"--help", "-xh"}, "invalid option -- 'x'"},
      {{"-:"}, "invalid option -- ':'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--he=yes"}, "option '--help' takes no value"},
      {{"--version=2"}, "option '--version' takes no value"},
      {{"--printer"}, "option '--printer' needs a value"},
      {{"--printe"}, "option '--printer' needs a value"},
      {{"-d"}, "option '-d' needs a value"},
      {{"-hP"}, "option '-P' needs a value"},
      {{"--print", "rules", "-o"}, "option '-o' needs a value"},
      {{"--data-dir="}, "--data-dir needs a folder"},
      {{"--print", "Rules"},
       "--print takes rules, character, sequence, universe or instructions, or several of them "
       "parted by commas, not 'Rules'"},
      // An empty name between commas or after the last: the list as meant.
      {{"--print", "rules,,sequence"},
       "--print 'rules,,sequence' has a comma too many: write 'rules,sequence'"},
      {{"--print=rules,"}, "--print 'rules,' has a comma too many: write 'rules'"},
      {{"--print=,"},
       "--print takes rules, character, sequence, universe or instructions, or several of them "
       "parted by commas, not ''"},
      {{"--print=\x1b[2J"},
       "--print takes rules, character, sequence, universe or instructions, or several of them "
       "parted by commas, not '\\x1B[2J'"},
      {{"--copies", "0"}, "--copies takes a whole number from 1 to 9999, not '0'"},
      {{"-n", "10000"}, "--copies takes a whole number from 1 to 9999, not '10000'"},
      {{"--copies", "-2"}, "--copies takes a whole number from 1 to 9999, not '-2'"},
      {{"--copies", "2x"}, "--copies takes a whole number from 1 to 9999, not '2x'"},
      {{"--copies="}, "--copies takes a whole number from 1 to 9999, not ''"},
      {{"-o", "copies=many"}, "--copies takes a whole number from 1 to 9999, not 'many'"},
      {{"-o", "nocopies"}, "--copies takes a whole number from 1 to 9999, not 'false'"},
      {{"-o", ""}, "-o takes NAME=VALUE, as in -o media=A4, not ''"},
      {{"-o", "=A4"}, "-o takes NAME=VALUE, as in -o media=A4, not '=A4'"},
      {{"-t", "a\tb"}, "--title takes text without control codes, not 'a\\x09b'"},
      {{"-t", "\xC3"}, "--title takes text without control codes, not '\\xC3'"},
      // Page lists.
      {{"-P", ""}, "--pages takes a list such as 3, 2-4 or 1,3,5-: the list of pages is empty"},
      {{"-P", "0"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '0' does not begin with a page number "
       "from 1"},
      {{"-P", "-3"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '-3' does not begin with a page number "
       "from 1"},
      {{"-P", "4-2"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '4-2' runs backwards: write 2-4"},
      {{"-P", "1,,3"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: a page is missing between two commas or "
       "at an end"},
      {{"-P", "1,"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: a page is missing between two commas or "
       "at an end"},
      {{"-P", "2-x"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '2-x' does not end with a page number "
       "from 1"},
      {{"-P", "1-2-3"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '1-2-3' does not end with a page number "
       "from 1"},
      {{"-P", " 3"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: a blank is not allowed: write '3'"},
      {{"-P", "1 "},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: a blank is not allowed: write '1'"},
      {{"-P", "1, 3-\t4"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: a blank is not allowed: write '1,3-4'"},
      {{"-P", " "}, "--pages takes a list such as 3, 2-4 or 1,3,5-: a blank is not allowed"},
      {{"-P", "1 x"}, "--pages takes a list such as 3, 2-4 or 1,3,5-: a blank is not allowed"},
      {{"-P", "+3"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '+3' does not begin with a page number "
       "from 1"},
      {{"-P", "99999999999999999999"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '99999999999999999999' is too large: no "
       "printout has more "
       "than 999999999 pages"},
      {{"-P", "1000000000"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '1000000000' is too large: no printout has "
       "more than 999999999 "
       "pages"},
      {{"-P", "2-99999999999999999999"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '99999999999999999999' is too large: no "
       "printout has more "
       "than 999999999 pages"},
      {{"-P", "00"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: '00' does not begin with a page number from "
       "1"},
      // lpr's -P names the printer.
      {{"-P", "table"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: 'table' does not begin with a page number "
       "from 1; for the "
       "printer, write -d table"},
      {{"-P", "ipp://h:631/q"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: 'ipp://h:631/q' does not begin with a page "
       "number from 1; for "
       "the printer, write -d ipp://h:631/q"},
      {{"-P", "my queue"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: a blank is not allowed; for the printer, "
       "write "
       "-d 'my queue'"},
      {{"-P", "x\x1B[2J"},
       "--pages takes a list such as 3, 2-4 or 1,3,5-: 'x\\x1B[2J' does not begin with a page "
       "number from 1; for the "
       "printer, write -d 'x\\x1B[2J'"},
      // A part's name that is none, or the beginning of several.
      {{"--print", "charx"},
       "--print takes rules, character, sequence, universe or instructions, or several of them "
       "parted by commas, not 'charx'"},
      {{"--print", "rules,x"},
       "--print takes rules, character, sequence, universe or instructions, or several of them "
       "parted by commas, not 'x'"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(parse(args).error, error) << joined(args);
}

// An exact name wins over longer names that it begins: "rule" gives only "rule", although "rules"
// starts with it too. Without that rule such a name could not be chosen at all.
TEST(Options, APartIsNamedByItsNameOrABeginningNoOtherHas) {
  // The order matters, because several matches are expected in the order of this list: "rul" gives
  // "rules" before "rule". A word longer than the name it resembles, such as "characters", matches
  // nothing.
  const std::vector<std::string> names = {"character", "charm", "rules", "rule"};
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"character", {"character"}},
      {"chara", {"character"}},
      {"charm", {"charm"}},
      {"cha", {"character", "charm"}},
      {"c", {"character", "charm"}},
      {"rule", {"rule"}},
      {"rul", {"rules", "rule"}},
      {"x", {}},
      {"", {}},
      {"characters", {}},
  };
  for (const auto& [word, named] : cases) EXPECT_EQ(namesBegunBy(word, names), named) << word;
}

TEST(Options, ParsingStartsOverEachTime) {
  // getopt_long keeps its place between calls; every line is read whole.
  EXPECT_EQ(parse({"-h", "-x"}).error, "invalid option -- 'x'");
  // The line before stopped at a mistake. A scan that went on from there, and not from the first
  // word, could skip -hv or report the old mistake again.
  EXPECT_EQ(parse({"-hv"}).error, "");
  // This follows a line that set help, so the summary must not show help again. In the group -vd,
  // v takes no value and d, being last, takes the next word, a.
  EXPECT_EQ(summary(parse({"-vd", "a"}).line), "printer=a version");
}

// Looks for pieces of text anywhere in the usage, so the wording around them may change freely. A
// new option is covered only once it is added to this list.
TEST(Options, UsageListsEveryOptionAndTheDataFolders) {
  std::string usage = usageText("/opt/tk/share/games/thornkeeper");
  for (const char* text : {"--data-dir=DIR", "-d, --printer=DEST", "-s, --silent", "-n, --copies=N",
                           "-t, --title=TITLE", "-o NAME=VALUE", "--print=WHAT", "-P, --pages=LIST",
                           "-h, --help", "-v, --version", "THORNKEEPER_DATA", "ipp://",
                           "later value", "/opt/tk/share/games/thornkeeper"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
  // Fits an 80-column terminal.
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    // Each round takes one line, from start up to its newline, and the next starts just behind it.
    // The loop counts on the text ending in a newline, which brings start to exactly usage.size().
    end = usage.find('\n', start);
    // The newline is not counted, and the length is in bytes, so a character outside ASCII would
    // count more than once.
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

// The four places and the installed folder's path must appear in this order whether or not that
// folder is there; only the note about a missing installation may differ.
TEST(Options, UsageListsTheDataFoldersInTheirOrder) {
  for (bool there : {true, false}) {
    std::string usage = usageText("/opt/tk/share/games/thornkeeper", there);
    std::size_t at = 0;
    for (const char* folder : {"1. the --data-dir folder", "2. the folder that THORNKEEPER_DATA",
                               "3. the current folder", "4. the folder they were installed in",
                               "/opt/tk/share/games/thornkeeper"}) {
      // The search starts where the previous piece was found, so a piece that stands only earlier
      // in the text counts as missing.
      std::size_t found = usage.find(folder, at);
      EXPECT_NE(found, std::string::npos) << folder;
      // After a miss this is npos, from which nothing more can be found, so the pieces that follow
      // fail as well: the first failure reported is the one to look at.
      at = found;
    }
    // A copy that was never installed does not pass the folder off as its own.
    EXPECT_EQ(
        usage.find("not there: this copy of the program is not installed") != std::string::npos,
        !there);
  }
}

}  // namespace
}  // namespace tk
