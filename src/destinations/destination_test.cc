/*
 * Checks how settings map to kinds, sinks and refusal texts, and runs some destinations against
 * temporary files. Many of the checks look only at the type or the traits of a sink that is never
 * opened; the others open, write and close through the blocking helpers and read the file back. A
 * dynamic_cast sees just the outermost sink, so the options in those checks are chosen to leave
 * the wanted sink on the outside. The last test adds a log and compares the number of pages
 * recorded.
 */
#include "destinations/destination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "destinations/command_sink.h"
#include "destinations/copies_sink.h"
#include "destinations/file_sink.h"
#include "destinations/helper_sink.h"
#include "printer/blocking_sink.h"
#include "testing/failure_of.h"
#include "testing/temp_folder.h"

namespace tk {
namespace {

// Near misses stand beside the plain forms. "sheet.pdf.txt" is a queue while "./sheet.pdf.txt" is
// a file, "lp|tee" is a queue because its bar is not at the front, and "office/duplex" shows that
// a slash alone does not make a file.
TEST(Destination, KindFromTheSetting) {
  const std::pair<std::string, DestinationKind> cases[] = {
      {"/dev/usb/lp0", DestinationKind::kFile},
      {"/tmp/printout.txt", DestinationKind::kFile},
      {"./printout.txt", DestinationKind::kFile},
      {"../printout.txt", DestinationKind::kFile},
      {"/tmp/sheet.pdf", DestinationKind::kPdf},
      {"sheet.pdf", DestinationKind::kPdf},
      {"./Sheet.PDF", DestinationKind::kPdf},
      {".pdf", DestinationKind::kPdf},
      {"./sheet.pdf.txt", DestinationKind::kFile},
      {"sheet.pdf.txt", DestinationKind::kQueue},
      {"pdf", DestinationKind::kQueue},
      {"|lp -t \"$THORNKEEPER_TITLE\"", DestinationKind::kCommand},
      {"|cat > sheet.pdf", DestinationKind::kCommand},
      {"|", DestinationKind::kCommand},
      {"office", DestinationKind::kQueue},
      {"office/duplex", DestinationKind::kQueue},
      {"lp|tee", DestinationKind::kQueue},
      {"", DestinationKind::kQueue},  // the print service's default
      {"printout.txt", DestinationKind::kQueue},
      {"-", DestinationKind::kStandardOutput},
      {"--", DestinationKind::kQueue},
      {"./-", DestinationKind::kFile},
      {"ipp://printer.local/ipp/print", DestinationKind::kPrinterUri},
      {"ipps://127.0.0.1:8631/printers/office", DestinationKind::kPrinterUri},
      {"ipp:office", DestinationKind::kQueue},
      {"http://printer/", DestinationKind::kQueue},
  };
  for (const auto& [setting, kind] : cases) {
    EXPECT_EQ(destinationKind(setting), kind) << setting;
  }
}

TEST(Destination, MakesTheSinkOfItsKind) {
  // The sink lives only to the end of the statement, so the cast pointer is compared with null and
  // never kept.
  EXPECT_NE(dynamic_cast<FileSink*>(makeDestination("./printout.txt").get()), nullptr);
  EXPECT_NE(dynamic_cast<CommandSink*>(makeDestination("|cat").get()), nullptr);
  // Kept in a variable, unlike the two above, because its traits are read after the cast.
  auto pdf = makeDestination("sheet.PDF", {2, {{"media", "A4"}}});
  ASSERT_NE(dynamic_cast<HelperSink*>(pdf.get()), nullptr);
  EXPECT_TRUE(pdf->traits().widestLineFirst);
  for (const std::string queue : {"office", "office/duplex", "", "ipp://h/p", "ipps://h:631/p"}) {
    // Nothing is looked up or started before a printout starts.
    auto sink = makeDestination(queue);
    ASSERT_NE(dynamic_cast<HelperSink*>(sink.get()), nullptr) << queue;
    EXPECT_FALSE(sink->traits().cp437);
    EXPECT_FALSE(sink->traits().widestLineFirst);
  }
}

TEST(Destination, OnlyAFileIsAppendedTo) {
  PrintOptions wrapped;  // copies, a title and pages wrap the file
  wrapped.copies = 2;
  wrapped.title = "Session 4";
  wrapped.pages = {PageRange{1, 2}};
  // These options give a page range around a title around the copies around the file, so the name
  // has to come through three wrappers to be seen here.
  EXPECT_EQ(makeDestination("./TKSUPT3", wrapped)->traits().appendedFile, "./TKSUPT3");
  EXPECT_EQ(makeDestination("/dev/usb/lp0")->traits().appendedFile, "/dev/usb/lp0");
  // The command appends to a file too, but the sink does not know it and names none; the bare
  // "TKSUPT3" is a queue, not a file.
  for (const std::string other : {"TKSUPT3.pdf", "|cat >> TKSUPT3", "-", "TKSUPT3", ""}) {
    EXPECT_EQ(makeDestination(other, wrapped)->traits().appendedFile, "") << other;
  }
}

// The data folder reaches the file itself through every wrapper, and
// standard output: a printout into a data file is refused at its open.
TEST(Destination, ADataFolderReachesTheFileSink) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array, and it is
  // copied only after the call.
  char name[] = "/tmp/tk-test-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string dir = name;
  // The file gets known contents first, so that the comparison at the end can show that the
  // refused opens neither emptied it nor added to it.
  spit(dir + "/TKSUPT2", "sheet");
  PrintOptions wrapped;
  wrapped.copies = 2;
  wrapped.title = "Session 4";
  wrapped.pages = {PageRange{1, 2}};
  wrapped.dataFolders = {dir};
  PrintOptions plain;
  // The folder that matches is the second one, so a check that looked at the first alone would let
  // the printout through.
  plain.dataFolders = {"/another/folder", dir};
  for (const PrintOptions& options : {wrapped, plain}) {
    auto sink = makeDestination(dir + "/TKSUPT2", options);
    EXPECT_TRUE(failsWith([&] { blockingOpen(*sink, "Rules sheet"); }, ErrorCode::kBadFileMode,
                          Location::kPrinterOpen));
  }
  EXPECT_EQ(slurp(dir + "/TKSUPT2"), "sheet");
  std::filesystem::remove_all(dir);
}

TEST(Destination, CopiesAndOptionsByKind) {
  PrintOptions copies;
  copies.copies = 2;
  auto file = makeDestination("./printout.txt", copies);
  // A borrowed pointer: `file` still owns the sink, and destination() gives the one wrapped inside
  // it.
  auto* many = dynamic_cast<CopiesSink*>(file.get());
  ASSERT_NE(many, nullptr);
  EXPECT_NE(dynamic_cast<const FileSink*>(&many->destination()), nullptr);
  EXPECT_NE(dynamic_cast<CopiesSink*>(makeDestination("|cat", copies).get()), nullptr);
  EXPECT_NE(dynamic_cast<CopiesSink*>(makeDestination("-", copies).get()), nullptr);
  // A print service makes its own copies.
  EXPECT_EQ(dynamic_cast<CopiesSink*>(makeDestination("office", copies).get()), nullptr);
  EXPECT_EQ(dynamic_cast<CopiesSink*>(makeDestination("ipp://h/p", copies).get()), nullptr);
  EXPECT_EQ(dynamic_cast<CopiesSink*>(makeDestination("./printout.txt").get()), nullptr);

  PrintOptions media;
  // Both options are refused by the text destinations, but the messages below name only media, the
  // first of the two.
  media.jobOptions = {{"media", "A4"}, {"sides", "one-sided"}};
  for (const char* takes : {"office", "", "ipp://h/p", "ipps://h:631/p"}) {
    EXPECT_EQ(refusedOptions(takes, media), "") << takes;
  }
  // The number of copies is not a job option, so refusedOptions has nothing to object to.
  EXPECT_EQ(refusedOptions("./out.txt", copies), "");
  const std::pair<const char*, const char*> refusals[] = {
      {"./out.txt",
       "-o media=A4 is for a print queue or an ipp:// printer, and \"./out.txt\" is a file or "
       "device, which has no options but prettyprint (--copies works there)"},
      {"/dev/usb/lp0",
       "-o media=A4 is for a print queue or an ipp:// printer, and \"/dev/usb/lp0\" is a file "
       "or device, which has no options but prettyprint (--copies works there)"},
      {"|lpr",
       "-o media=A4 is for a print queue or an ipp:// printer, and \"|lpr\" is a command: give "
       "the option to the command itself, as in \"|lp -o media=A4\""},
      {"-",
       "-o media=A4 is for a print queue or an ipp:// printer, and \"-\" is standard output: "
       "give the option to the program that reads it, as in \"| lp -o media=A4\""},
  };
  for (const auto& [destination, refusal] : refusals) {
    EXPECT_EQ(refusedOptions(destination, media), refusal);
  }
  // Page headers every destination takes, and the option after them is
  // the one named; pages to a sheet a text destination cannot make.
  PrintOptions pretty;
  pretty.jobOptions = {{"prettyprint", "true"}};
  for (const char* takes : {"./out.txt", "/dev/usb/lp0", "|lpr", "-", "out.pdf", "office"}) {
    EXPECT_EQ(refusedOptions(takes, pretty), "") << takes;
  }
  PrintOptions numberUp;
  // The search passes over prettyprint and stops at number-up=2, whose message also lists a PDF
  // file among the places that take it.
  numberUp.jobOptions = {{"prettyprint", "true"}, {"number-up", "2"}};
  EXPECT_EQ(refusedOptions("./out.txt", numberUp),
            "-o number-up=2 is for a print queue, an ipp:// printer or a PDF file, and "
            "\"./out.txt\" is a file or device, which has no options but prettyprint (--copies "
            "works there)");
  EXPECT_EQ(refusedOptions("out.pdf", numberUp), "");
  // Six is not among 1, 2 and 4, so here the value is refused and not the option, and the sentence
  // tells which values would do.
  numberUp.jobOptions = {{"number-up", "6"}};
  EXPECT_EQ(refusedOptions("out.pdf", numberUp),
            "-o number-up=6: \"out.pdf\" is a PDF file, which takes number-up=2 or 4 (or 1)");
}

TEST(Destination, ARefusalEscapesTheControlCharactersOfADestinationAndAnOption) {
  PrintOptions hostile;
  // A hex escape in a literal runs on for as long as hex digits follow. These end in time because
  // the next character is "[" or the closing quote; a digit or a letter from a to f there would be
  // swallowed.
  hostile.jobOptions = {{"sides\x1B[2J", "two\x07"}};
  // The byte 0x9B lies outside ASCII but is a control character in the Latin-1 range, and it is
  // expected to be escaped like the others.
  const std::pair<const char*, const char*> refusals[] = {
      {"./out\x1B]0;x\x07.txt",
       "-o sides\\x1B[2J=two\\x07 is for a print queue or an ipp:// printer, and "
       "\"./out\\x1B]0;x\\x07.txt\" is a file or device, which has no options but "
       "prettyprint (--copies works there)"},
      {"|lp\x9B",
       "-o sides\\x1B[2J=two\\x07 is for a print queue or an ipp:// printer, and \"|lp\\x9B\" is a "
       "command: give the option to the command itself, as in \"|lp -o sides\\x1B[2J=two\\x07\""},
      {"./a\x1B.pdf",
       "-o sides\\x1B[2J=two\\x07 is for a print queue or an ipp:// printer; \"./a\\x1B.pdf\" is a "
       "PDF file, which takes only -o media=PAPER, number-up=2 or 4 and prettyprint"},
  };
  for (const auto& [destination, refusal] : refusals) {
    EXPECT_EQ(refusedOptions(destination, hostile), refusal);
  }
}

TEST(Destination, StandardOutputIsLeftOpen) {
  char name[] = "/tmp/tk-destination-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  std::string out = std::string(name) + "/out";
  // A duplicate of the real standard output, from which it is put back once the sink is done.
  int saved = ::dup(STDOUT_FILENO);
  int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Checked before descriptor 1 is replaced, so a failed open ends the test with its output still
  // in place.
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  PrintOptions copies;
  // Two copies put a CopiesSink around the standard output, so the replay at the close is run as
  // well.
  copies.copies = 2;
  auto sink = makeDestination("-", copies);
  EXPECT_FALSE(sink->traits().cp437);
  blockingOpen(*sink, "Rules sheet");
  blockingWrite(*sink, "page\f", 5);
  blockingClose(*sink);
  // The result is kept and judged only after the real output is back, as a failure reported now
  // would be written into the file.
  bool stillOpen = ::write(STDOUT_FILENO, "!", 1) == 1;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_TRUE(stillOpen);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  // The mark stands after both copies, 5 + 5 + 1 bytes in all, so the second copy was out before
  // the close returned.
  EXPECT_EQ(text.str(), "page\fpage\f!");
  std::filesystem::remove_all(name);
}

TEST(Destination, CommandIsRunWithoutItsBar) {
  char name[] = "/tmp/tk-destination-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  std::string out = std::string(name) + "/out";
  auto sink = makeDestination("|cat > " + out);
  blockingOpen(*sink, "Rules sheet");
  blockingWrite(*sink, "page", 4);
  // The file is read straight afterwards, so the test relies on this close to wait until the
  // command has ended.
  blockingClose(*sink);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_EQ(text.str(), "page");
  std::filesystem::remove_all(name);
}

TEST(Destination, CharsetSetting) {
  // "cp4370" begins with a known name and " utf8" ends with one; both give nothing, because the
  // whole setting has to match.
  const std::pair<const char*, std::optional<PrinterCharset>> cases[] = {
      {nullptr, PrinterCharset::kAuto},  {"", PrinterCharset::kAuto},
      {"cp437", PrinterCharset::kCp437}, {"CP437", PrinterCharset::kCp437},
      {"utf-8", PrinterCharset::kUtf8},  {"UTF-8", PrinterCharset::kUtf8},
      {"utf8", PrinterCharset::kUtf8},   {"latin1", std::nullopt},
      {"cp4370", std::nullopt},          {" utf8", std::nullopt},
  };
  for (const auto& [setting, charset] : cases) {
    EXPECT_EQ(charsetFromSetting(setting), charset) << (setting ? setting : "(unset)");
  }
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

class LoggedDestinationTest : public TempFolderTest {};

// The pages told of a printout are those the printer ejects, with the
// header lines the program puts above each page where it lays them out.
TEST_F(LoggedDestinationTest, PagesCountedWithTheHeadersTheProgramLaysOut) {
  // 112 lines without a form feed: two headed pages, or three of 55 lines.
  std::string lines;
  // 112 is 2 × 55 + 2, so without headers two lines run over to a third page. For the headed run
  // to make two pages, each has to hold at least 56 of the lines.
  for (int n = 0; n < 112; ++n) lines += "   a line\r\n";
  for (bool headed : {false, true}) {
    // Declared before the sink and so destroyed after it, as makeDestination requires of a log.
    PrintoutLog log;
    PrintOptions options;
    if (headed) options.jobOptions = {{"prettyprint", ""}};
    // Each run has a file of its own, since a file destination is appended to.
    auto sink = makeDestination(path(headed ? "headed.txt" : "plain.txt"), options, {}, &log);
    blockingOpen(*sink, "Thornkeeper instructions");
    blockingWrite(*sink, lines);
    blockingClose(*sink);
    // The entry is recorded by the close. Without one the test stops here, before log[0] would
    // read from an empty log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pages, headed ? 2u : 3u) << headed;
  }
}

}  // namespace
}  // namespace tk
