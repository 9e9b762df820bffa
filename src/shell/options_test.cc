#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tk {
namespace {

ParsedCommandLine parse(std::vector<std::string> args) { return parseCommandLine(args); }

TEST(Options, ValuesInEitherFormAndRepeatedAlike) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--data-dir", "/d", "--printer", "./p.txt", "--print", "rules", "--copies", "3"},
           {"--data-dir=/d", "--printer=./p.txt", "--print=rules", "--copies=3"},
           {"--printer=./p.txt", "--printer", "./p.txt", "--data-dir=/d", "--copies=3",
            "--print=rules", "--copies", "3", "--print", "rules"},
       }) {
    ParsedCommandLine parsed = parse(args);
    ASSERT_EQ(parsed.error, "") << args[0];
    EXPECT_EQ(parsed.line.dataDir, "/d");
    EXPECT_TRUE(parsed.line.dataDirGiven);
    EXPECT_EQ(parsed.line.printer, "./p.txt");
    EXPECT_TRUE(parsed.line.printerGiven);
    EXPECT_EQ(parsed.line.print, "rules");
    EXPECT_EQ(parsed.line.printOptions.copies, 3);
  }
  ParsedCommandLine none = parse({});
  EXPECT_EQ(none.error, "");
  EXPECT_FALSE(none.line.dataDirGiven);
  EXPECT_FALSE(none.line.printerGiven);
  EXPECT_EQ(none.line.print, "");
  EXPECT_EQ(none.line.printOptions.copies, 1);
}

TEST(Options, ValuesThatLookLikeOptions) {
  // A value is taken as it stands, whatever it begins with.
  ParsedCommandLine parsed = parse({"--printer", "-", "--data-dir", "--help", "-o", "-x=-y"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.line.printer, "-");
  EXPECT_EQ(parsed.line.dataDir, "--help");
  EXPECT_FALSE(parsed.line.help);
  ASSERT_EQ(parsed.line.printOptions.jobOptions.size(), 1u);
  EXPECT_EQ(parsed.line.printOptions.jobOptions[0].name, "-x");
  EXPECT_EQ(parsed.line.printOptions.jobOptions[0].value, "-y");
  EXPECT_EQ(parse({"--printer="}).line.printer, "");  // the default printer, said out loud
}

TEST(Options, JobOptionsInOrderAndCopiesOnce) {
  ParsedCommandLine parsed = parse({"-o", "media=A4", "-osides=two-sided-long-edge", "-o", "cpi=10",
                                    "-o", "job-name=a=b", "-o", "copies=4", "-o", "empty="});
  ASSERT_EQ(parsed.error, "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"media", "A4"},
      {"sides", "two-sided-long-edge"},
      {"cpi", "10"},
      {"job-name", "a=b"},
      {"empty", ""}};
  ASSERT_EQ(parsed.line.printOptions.jobOptions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(parsed.line.printOptions.jobOptions[i].name, expected[i].first);
    EXPECT_EQ(parsed.line.printOptions.jobOptions[i].value, expected[i].second);
  }
  // copies=N is the same as --copies N, so there is one number of copies.
  EXPECT_EQ(parsed.line.printOptions.copies, 4);
}

TEST(Options, RepeatedOptionsThatDisagreeAreRefused) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--printer=office", "--printer", "./p.txt"},
       "--printer given twice: 'office' and './p.txt'"},
      {{"--print=rules", "--print", "character"}, "--print given twice: 'rules' and 'character'"},
      {{"--data-dir=/a", "--data-dir=/b"}, "--data-dir given twice: '/a' and '/b'"},
      {{"--copies=2", "--copies", "3"}, "--copies given twice: 2 and 3"},
      {{"--printer=\x1b[2J"}, ""},
      {{"--print=\x1b[2J"},
       "--print takes rules, character, sequence, universe or instructions, not '\\x1B[2J'"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(parse(args).error, error) << args[0];
}

TEST(Options, HelpAndVersionReadTheWholeLine) {
  EXPECT_TRUE(parse({"--help"}).line.help);
  EXPECT_TRUE(parse({"-h"}).line.help);
  EXPECT_TRUE(parse({"--version"}).line.version);
  // A word that does not belong is refused before either is acted on.
  EXPECT_EQ(parse({"--version", "extra"}).error, "unexpected argument 'extra'");
  EXPECT_EQ(parse({"--help", "--bogus"}).error, "unrecognized option '--bogus'");
  EXPECT_EQ(parse({"--bogus", "--help"}).error, "unrecognized option '--bogus'");
}

TEST(Options, Mistakes) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"rules"}, "unexpected argument 'rules' (to print it: --print rules)"},
      {{"instructions"}, "unexpected argument 'instructions' (to print it: --print instructions)"},
      {{"office"}, "unexpected argument 'office'"},
      {{"-"}, "unexpected argument '-'"},
      {{"--"}, ""},
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"--print", "rules", "--", "character"},
       "unexpected argument 'character' (to print it: --print character)"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus'"},
      {{"--Print=rules"}, "unrecognized option '--Print'"},
      {{"--prin", "rules"}, "unrecognized option '--prin'"},
      {{"-x"}, "unrecognized option '-x'"},
      {{"-hv"}, "option '-h' takes no value"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--version=2"}, "option '--version' takes no value"},
      {{"--printer"}, "option '--printer' needs a value"},
      {{"--print", "rules", "-o"}, "option '-o' needs a value"},
      {{"--data-dir="}, "--data-dir needs a folder"},
      {{"--print", "Rules"},
       "--print takes rules, character, sequence, universe or instructions, not 'Rules'"},
      {{"--copies", "0"}, "--copies takes a whole number from 1 to 9999, not '0'"},
      {{"--copies", "10000"}, "--copies takes a whole number from 1 to 9999, not '10000'"},
      {{"--copies", "-2"}, "--copies takes a whole number from 1 to 9999, not '-2'"},
      {{"--copies", "2x"}, "--copies takes a whole number from 1 to 9999, not '2x'"},
      {{"--copies="}, "--copies takes a whole number from 1 to 9999, not ''"},
      {{"-o", "copies=many"}, "--copies takes a whole number from 1 to 9999, not 'many'"},
      {{"-o", "media"}, "-o takes NAME=VALUE, as in -o media=A4, not 'media'"},
      {{"-o", "=A4"}, "-o takes NAME=VALUE, as in -o media=A4, not '=A4'"},
  };
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(parse(args).error, error) << args[0] << (args.size() > 1 ? " " + args[1] : "");
  }
}

TEST(Options, UsageListsEveryOptionAndTheDataFolders) {
  std::string usage = usageText("/opt/tk/share/games/thornkeeper");
  for (const char* text : {"--data-dir=DIR", "--printer=DEST", "--copies=N", "-o NAME=VALUE",
                           "--print=WHAT", "-h, --help", "--version", "THORNKEEPER_DATA", "ipp://",
                           "/opt/tk/share/games/thornkeeper"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
  // Fits an 80-column terminal.
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

}  // namespace
}  // namespace tk
