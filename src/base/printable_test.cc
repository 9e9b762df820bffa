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

TEST(Printable, PasswordsInAddressesAreMasked) {
  const std::pair<std::string, std::string> cases[] = {
      {"ipp://user:secret@127.0.0.1:631/x", "ipp://user:***@127.0.0.1:631/x"},
      {"the printer at ipps://u:p@h/x did not answer",
       "the printer at ipps://u:***@h/x did not answer"},
      {"\"ipp://u:p@h\" is not a printer address", "\"ipp://u:***@h\" is not a printer address"},
      {"ipp://:secret@h", "ipp://:***@h"},
      {"ipp://u:p%40w@h/x", "ipp://u:***@h/x"},
      {"ipp://u:p@ss@h/x", "ipp://u:***@h/x"},   // an "@" in the password, unencoded
      {"ipp://u:pa/ss@h/x", "ipp://u:***@h/x"},  // a "/" in it: no address, still a password
      {"ipp://a:1@h and ipp://b:2@k", "ipp://a:***@h and ipp://b:***@k"},
      {"|curl -T - ftp://me:pw@host/f", "|curl -T - ftp://me:***@host/f"},
      // Nothing to hide.
      {"ipp://user@h/x", "ipp://user@h/x"},
      {"ipp://h:631/printers/a@b", "ipp://h:631/printers/a@b"},
      {"ipp://h:631/x", "ipp://h:631/x"},
      {"user:secret@host", "user:secret@host"},
      {"ends with ://", "ends with ://"},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(withoutPasswords(text), shown) << text;
    EXPECT_EQ(withoutPasswords(shown), shown) << "twice: " << text;
  }
  EXPECT_EQ(shownText("ipp://u:p\x1B@h"), "ipp://u:***@h");
  EXPECT_EQ(shownText("ipp://h/\x1B"), "ipp://h/\\x1B");
}

}  // namespace
}  // namespace tk
