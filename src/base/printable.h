// Text from outside (a file name, a queue name, a terminal type) made safe
// to write into a message on a terminal: control characters and bytes that
// are not UTF-8 become \xHH escapes, so none of them reaches the terminal
// as a control code.
#ifndef THORNKEEPER_BASE_PRINTABLE_H_
#define THORNKEEPER_BASE_PRINTABLE_H_

#include <string>
#include <string_view>

namespace tk {

// Keeps printable ASCII and well-formed UTF-8 outside the C1 controls
// (U+0080-U+009F); writes every other byte as \xHH, and a backslash as \\.
std::string printable(std::string_view text);

// `text` with the password of every address in it (as in
// ipp://user:secret@host/x) written as "***", as lp and browsers show one:
// a message never shows a password the user gave.
std::string withoutPasswords(std::string_view text);

// Both: what a message shows of text from outside.
inline std::string shownText(std::string_view text) { return printable(withoutPasswords(text)); }

}  // namespace tk

#endif  // THORNKEEPER_BASE_PRINTABLE_H_
