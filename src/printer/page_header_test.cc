/*
 * Holds the header line, the cutting of its title and the choice of the printout's date to literal
 * results. Header lines are compared whole and then measured in characters, so a wrong expected
 * line shows up as well as a wrong layout. Times are passed in as arguments, so neither the clock
 * nor the environment affects a result.
 */
#include "printer/page_header.h"

#include <gtest/gtest.h>

#include <string>

namespace tk {
namespace {

// Bytes of the form 10xxxxxx continue a character and are not counted, so "è", two bytes, is one
// column.
std::size_t columnsOf(const std::string& utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

TEST(PageHeader, DateTitleAndPageSpanTheScreensWidth) {
  const struct {
    const char* title;
    std::uint64_t page, pages;
    const char* line;
  } cases[] = {
      {"Thornkeeper rules", 1, 6,
       "2027-01-03                     Thornkeeper rules                     Page 1 of 6"},
      {"Règles", 12, 4059,
       "2027-01-03                           Règles                      Page 12 of 4059"},
      {"", 3, 3,
       "2027-01-03                                                           Page 3 of 3"},
      {"A\x1b[2Jtitle", 1, 1,
       "2027-01-03                         A [2Jtitle                        Page 1 of 1"},
  };
  // The title centred: it begins at column (80 - its width) / 2.
  for (const auto& c : cases) {
    std::string line = pageHeaderText(c.title, "2027-01-03", c.page, c.pages);
    EXPECT_EQ(line, c.line) << c.title;
    EXPECT_EQ(columnsOf(line), static_cast<std::size_t>(kPageHeaderWidth)) << c.title;
  }
}

TEST(PageHeader, ALongTitleIsCutAndThePageStaysWhole) {
  std::string title(200, 'x');
  title += "END";
  // "Page 4058 of 4059" is 17 characters, so 18 columns are kept on both sides and 80 - 36 = 44 of
  // the title's remain.
  std::string line = pageHeaderText(title, "2027-01-03", 4058, 4059);
  EXPECT_EQ(columnsOf(line), static_cast<std::size_t>(kPageHeaderWidth));
  EXPECT_EQ(line.substr(0, 11), "2027-01-03 ");
  EXPECT_EQ(line.substr(line.size() - 18), " Page 4058 of 4059");
  EXPECT_EQ(line.find("END"), std::string::npos);
}

TEST(PageHeader, TheDateHonoursSourceDateEpoch) {
  const std::time_t now = 1'000'000'000;  // 2001-09-09
  // The setting must be digits to its end: std::from_chars skips no leading blank, and the twenty
  // nines overflow 64 bits.
  const std::pair<const char*, std::time_t> cases[] = {
      {nullptr, now},
      {"", now},
      {"0", 0},
      {"1700000000", 1700000000},
      {"-1", now},
      {"12x", now},
      {" 12", now},
      {"253402300799", 253402300799},
      {"253402300800", now},
      {"99999999999999999999", now},
  };
  for (const auto& [setting, when] : cases) {
    EXPECT_EQ(printoutTime(setting, now), when) << (setting ? setting : "(unset)");
  }
  EXPECT_EQ(printoutDate(1700000000), "2023-11-14");
  EXPECT_EQ(printoutDate(0), "1970-01-01");
}

}  // namespace
}  // namespace tk
