#include "shell/told_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "program/traps.h"

namespace tk {
namespace {

TEST(ToldFailure, TextFromOutsideIsEscapedOnceAndNoPasswordShows) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/full: No space left on device", "/dev/full: No space left on device"},
      // What the print helper sent, as the program keeps it: raw.
      {"the print helper sent what it should not: \"\xC2\x99\xB5 x\\y\"",
       "the print helper sent what it should not: \"\\xC2\\x99\\xB5 x\\\\y\""},
      {"./no\x1B]0;owned\x07such/out.prn: no such folder",
       "./no\\x1B]0;owned\\x07such/out.prn: no such folder"},
      {"caf\xC3\xA9.prn: Permission denied", "caf\xC3\xA9.prn: Permission denied"},
      {"the printer at ipp://user:secret@127.0.0.1:631/x refused the connection",
       "the printer at ipp://user:***@127.0.0.1:631/x refused the connection"},
      // A command's own words follow, each line escaped alike.
      {"lp: exited with status 1\nlp: \x1B[2Jno queue\n\xB5",
       "lp: exited with status 1\nlp: \\x1B[2Jno queue\n\\xB5"},
  };
  for (const auto& [detail, shown] : cases) {
    const Failure failure{ErrorCode::kDeviceFault, Location::kPrinterOpen, detail};
    std::string told = toldFailure("printing failed", failureSentence(failure));
    std::string first = shown.substr(0, shown.find('\n'));
    std::string rest = shown.find('\n') == std::string::npos ? "" : shown.substr(shown.find('\n'));
    EXPECT_EQ(told,
              "thornkeeper: printing failed: " + first + "; error 25 at location 51." + rest + "\n")
        << detail;
  }
}

}  // namespace
}  // namespace tk
