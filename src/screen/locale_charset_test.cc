#include "screen/locale_charset.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(LocaleCharset, OnlyAnEightBitSetLeavesUtf8) {
  struct Case {
    const char* langinfo;
    const char* name;
    const char* codeset;
  };
  const Case cases[] = {
      {"UTF-8", "en_US.UTF-8", ""},
      {"UTF-8", "C.UTF-8", ""},
      {"ANSI_X3.4-1968", "C", ""},  // C, POSIX and nothing say nothing
      {"ANSI_X3.4-1968", "POSIX", ""},
      {"ANSI_X3.4-1968", "", ""},
      {"ISO-8859-1", "de_DE", "ISO-8859-1"},  // installed: the C library knows
      {"ISO-8859-15", "de_DE@euro", "ISO-8859-15"},
      {"KOI8-R", "ru_RU.KOI8-R", "KOI8-R"},
      // Not installed here (the locale fell back to C): the name tells.
      {"ANSI_X3.4-1968", "en_US.ISO-8859-1", "ISO-8859-1"},
      {"ANSI_X3.4-1968", "fr_FR.iso88591@euro", "iso88591"},
      {"ANSI_X3.4-1968", "en_US.utf8", ""},
      {"ANSI_X3.4-1968", "de_DE", ""},  // no character set in the name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eightBitCodeset(c.langinfo, c.name), c.codeset) << c.langinfo << " " << c.name;
  }
}

TEST(LocaleCharset, UpperHalfOfLatin1AndKoi8) {
  EightBitCharset latin1("ISO-8859-1");
  EXPECT_EQ(latin1.byteOf(U'é'), 0xE9);
  EXPECT_EQ(latin1.byteOf(U'£'), 0xA3);
  EXPECT_EQ(latin1.byteOf(U'\u00A0'), 0xA0);
  EXPECT_EQ(latin1.byteOf(U'═'), 0);
  EXPECT_EQ(latin1.byteOf(U'A'), 0);  // ASCII is not looked up
  EXPECT_EQ(latin1.upperHalf()[0xFC - 0x80], U'ü');
  // Bytes 0x80-0x9F are control codes in every such set, never characters.
  EXPECT_EQ(latin1.upperHalf()[0x85 - 0x80], 0u);
  EightBitCharset koi8("koi8r");
  EXPECT_EQ(koi8.byteOf(U'─'), 0);  // 0x80 in KOI8-R: a control code to the terminal
  EXPECT_EQ(koi8.byteOf(U'═'), 0xA0);
  EightBitCharset unknown("NO-SUCH-SET");
  EXPECT_EQ(unknown.byteOf(U'é'), 0);
}

}  // namespace
}  // namespace tk
