/*
 * Runs printoutPaging over a table of destinations and options and checks all four fields of each
 * result.
 */
#include "shell/printout_paging.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

// The same options meet different kinds of destination: with prettyprint, "out.pdf" gets headers
// and "table" does not, yet both have paged instructions.
TEST(PrintoutPaging, HeadersWhereTheProgramLaysThemOutAndPagedInstructions) {
  const PrintOptions pretty{1, {{"prettyprint", "true"}}, "My binder"};
  const PrintOptions plain{1, {{"media", "A4"}}};
  // The name is given twice and the later false must win, so this set behaves like one without
  // headers.
  const PrintOptions off{1, {{"prettyprint", "true"}, {"prettyprint", "false"}}};
  const struct {
    const char* destination;
    // A reference, so the option sets above must outlive the table.
    const PrintOptions& options;
    bool headers, paged;
  } cases[] = {
      {"out.pdf", pretty, true, true},
      {"out.pdf", plain, false, true},
      {"out.pdf", off, false, true},
      {"./PRINTOUT.TXT", pretty, true, true},
      {"./PRINTOUT.TXT", plain, false, false},
      {"/dev/lp0", pretty, true, true},
      {"|lpr", pretty, true, true},
      {"|lpr", plain, false, false},
      {"-", pretty, true, true},
      {"", pretty, false, true},
      {"table", pretty, false, true},
      {"ipp://127.0.0.1:631/x", pretty, false, true},
      {"table", plain, false, true},
  };
  for (const auto& c : cases) {
    PrintoutPaging paging = printoutPaging(c.destination, c.options, "2027-01-03");
    EXPECT_EQ(paging.headers, c.headers) << c.destination;
    EXPECT_EQ(paging.pagedInstructions, c.paged) << c.destination;
    EXPECT_EQ(paging.headerDate, c.headers ? "2027-01-03" : "") << c.destination;
    // Without headers the title must stay empty even though the options carry "My binder".
    EXPECT_EQ(paging.headerTitle, c.headers ? c.options.title : "") << c.destination;
  }
}

}  // namespace
}  // namespace tk
