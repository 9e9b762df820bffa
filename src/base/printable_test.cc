#include "base/printable.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(Printable, ControlCharactersAndBrokenUtf8BecomeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"office", "office"},
      {"caf\xC3\xA9 \xE2\x95\x94", "caf\xC3\xA9 \xE2\x95\x94"},  // UTF-8 stays
      {"a\x1B]0;owned\x07z", "a\\x1B]0;owned\\x07z"},
      {"line\nend\r\t\x7F", "line\\x0Aend\\x0D\\x09\\x7F"},
      {"\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m"},  // C1 control in UTF-8: CSI
      {"\x9B"
       "2J",
       "\\x9B2J"},  // the same as one 8-bit byte
      {"\xC0\xAF \xED\xA0\x80 \xE2\x95", "\\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x95"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown) << shown;
}

}  // namespace
}  // namespace tk
