// A failure as standard error tells it, in batch and when the full-screen
// program ends.
#ifndef THORNKEEPER_SHELL_TOLD_FAILURE_H_
#define THORNKEEPER_SHELL_TOLD_FAILURE_H_

#include <string>
#include <string_view>

namespace tk {

// "thornkeeper: LEAD: SENTENCE" and a line end, where `sentence` is as
// failureSentence gives it, text from outside unescaped: its first line,
// then what a printer command wrote to its standard error, line by line.
// Each line is escaped here, once, so that nothing in it reaches the
// terminal as a control code, and no password in an address shows.
std::string toldFailure(std::string_view lead, std::string_view sentence);

}  // namespace tk

#endif  // THORNKEEPER_SHELL_TOLD_FAILURE_H_
