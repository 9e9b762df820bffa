#include "screen/terminfo_entry.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

const char* const kFlags[] = {"bw", "am", "xsb", nullptr};
const char* const kNumbers[] = {"cols", "it", "lines", nullptr};
const char* const kStrings[] = {"cbt", "bel", "cr", "csr", nullptr};

TEST(TerminfoEntry, LaidOutAsCursesReadsIt) {
  TerminfoSource source{"tk|t", {"am", "nosuch"}, {{"lines", 25}}, {{"cr", "\r"}, {"bel", "\a"}}};
  std::string entry = compileTerminfo(source, {kFlags, kNumbers, kStrings});
  // Header: magic 0432, names 5 bytes, 2 flags, 3 numbers, 3 strings, 4 bytes of text.
  std::string want("\x1A\x01\x05\x00\x02\x00\x03\x00\x03\x00\x04\x00", 12);
  want += std::string("tk|t\0", 5);
  want += std::string("\0\x01", 2);  // bw off, am on; numbers start on an even byte
  want += std::string("\0", 1);
  want += std::string("\xFF\xFF\xFF\xFF\x19\x00", 6);  // cols and it absent, lines 25
  want += std::string("\xFF\xFF\x00\x00\x02\x00", 6);  // cbt absent, bel, cr
  want += std::string("\a\0\r\0", 4);
  EXPECT_EQ(entry, want);
}

TEST(TerminfoEntry, BuiltInDescriptionHasWhatTheScreenNeeds) {
  const TerminfoSource& ansi = builtInAnsiTerminal();
  EXPECT_EQ(ansi.names.substr(0, ansi.names.find('|')), kBuiltInTerminalName);
  for (const char* name : {"cup", "clear", "sgr0", "setaf", "setab", "smcup", "rmcup", "civis",
                           "cnorm", "rmam", "smam", "smacs", "rmacs", "acsc"}) {
    bool found = false;
    for (const auto& [cap, value] : ansi.strings) found = found || (cap == name && !value.empty());
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace tk
