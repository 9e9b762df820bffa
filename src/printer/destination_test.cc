/*
 * Checks how a setting string becomes a destination kind, a sink and a charset. Most of it works
 * on tables or on sinks that are never opened; one test runs a real shell command and reads back
 * what it wrote.
 */
#include "printer/destination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "printer/command_sink.h"
#include "printer/file_sink.h"

namespace tk {
namespace {

TEST(Destination, KindFromTheSetting) {
  // A bar counts only as the first character: "|" alone is a command, "lp|tee" a queue.
  const std::pair<std::string, DestinationKind> cases[] = {
      {"/dev/usb/lp0", DestinationKind::kFile},
      {"/tmp/printout.txt", DestinationKind::kFile},
      {"./printout.txt", DestinationKind::kFile},
      {"../printout.txt", DestinationKind::kFile},
      {"|lp -t \"$THORNKEEPER_TITLE\"", DestinationKind::kCommand},
      {"|", DestinationKind::kCommand},
      {"office", DestinationKind::kQueue},
      {"office/duplex", DestinationKind::kQueue},
      {"lp|tee", DestinationKind::kQueue},
      {"", DestinationKind::kQueue},  // the print service's default
  };
  for (const auto& [setting, kind] : cases) {
    EXPECT_EQ(destinationKind(setting), kind) << setting;
  }
}

TEST(Destination, MakesTheSinkOfItsKind) {
  EXPECT_NE(dynamic_cast<FileSink*>(makeDestination("./printout.txt").get()), nullptr);
  EXPECT_NE(dynamic_cast<CommandSink*>(makeDestination("|cat").get()), nullptr);
  for (const std::string queue : {"office", "office/duplex", ""}) {
    // Nothing is looked up before a printout starts.
    auto sink = makeDestination(queue);
    // Must come before the casts below, since a dynamic_cast of a null pointer also gives null and
    // they would pass for a missing sink.
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(dynamic_cast<FileSink*>(sink.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CommandSink*>(sink.get()), nullptr);
    EXPECT_FALSE(sink->wantsCp437());
  }
}

TEST(Destination, CommandIsRunWithoutItsBar) {
  // mkdtemp() writes the folder's final name over the X's, so this has to be a writable array.
  char name[] = "/tmp/tk-destination-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  std::string out = std::string(name) + "/out";
  auto sink = makeDestination("|cat > " + out);
  sink->open("Rules sheet");
  sink->write("page", 4);
  // The output is read straight after this call, so the test also relies on the command having
  // finished by the time close() returns.
  sink->close();
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_EQ(text.str(), "page");
  std::filesystem::remove_all(name);
}

TEST(Destination, CharsetSetting) {
  const std::pair<const char*, std::optional<PrinterCharset>> cases[] = {
      {nullptr, PrinterCharset::kAuto},  {"", PrinterCharset::kAuto},
      {"cp437", PrinterCharset::kCp437}, {"CP437", PrinterCharset::kCp437},
      {"utf-8", PrinterCharset::kUtf8},  {"UTF-8", PrinterCharset::kUtf8},
      {"utf8", PrinterCharset::kUtf8},   {"latin1", std::nullopt},
      {"cp4370", std::nullopt},          {" utf8", std::nullopt},
  };
  // The whole text has to match: "cp4370" and " utf8" give nothing, though each contains a valid
  // name.
  for (const auto& [setting, charset] : cases) {
    EXPECT_EQ(charsetFromSetting(setting), charset) << (setting ? setting : "(unset)");
  }
}

}  // namespace
}  // namespace tk
