// Keys as the keyboard gives them: empty when none is waiting, one character
// for an ordinary key, two characters (the first being character 0) for a
// function or cursor key.
#ifndef THORNKEEPER_SCREEN_KEYS_H_
#define THORNKEEPER_SCREEN_KEYS_H_

#include <string>

namespace tk {

using Key = std::string;

inline Key charKey(int code) { return Key(1, static_cast<char>(code)); }
inline Key extendedKey(int code) { return Key{'\0', static_cast<char>(code)}; }

constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kBackspace = 8;
constexpr int kTab = 9;

// Second characters of the two-character keys.
constexpr int kF1 = 59;  // F1-F10 are 59-68
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPageUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
// A key the PC keyboard has no code for (an unknown escape sequence, a
// character outside code page 437): every prompt rejects it.
constexpr int kUnknown = 255;

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_KEYS_H_
