/*
 * Turns named capabilities into the byte string that curses reads: a header of six 16-bit numbers,
 * then names, flags, numbers, string offsets and string text. Flags, numbers and strings carry no
 * names in that form, so a value's position alone tells what it is; indexOf finds the position in
 * the caller's lists and byIndex places the value there. The sections are built before anything is
 * written, because the header gives their sizes.
 */
#include "screen/terminfo_entry.h"

#include <cstdint>

namespace tk {
namespace {

constexpr int kMagic = 0432;  // the legacy format: numbers are 16 bits
constexpr int kAbsent = -1;

// The null pointer that closes a list can lie inside the span, so the search stops there too,
// before comparing; -1 stands for an unknown name.
int indexOf(std::span<const char* const> names, const std::string& name) {
  for (std::size_t i = 0; i < names.size() && names[i] != nullptr; ++i) {
    if (name == names[i]) return static_cast<int>(i);
  }
  return -1;
}

// Low byte first, whatever the machine's own order. kAbsent (-1) wraps to 0xFFFF and goes out as
// FF FF.
void putShort(std::string& out, int value) {
  auto bits = static_cast<std::uint16_t>(value);
  out += static_cast<char>(bits & 0xFF);
  out += static_cast<char>(bits >> 8);
}

// One section's values by index, up to the last one given.
template <typename Value, typename Pairs>
std::vector<Value> byIndex(const Pairs& pairs, std::span<const char* const> names, Value absent) {
  std::vector<Value> values;
  for (const auto& [name, value] : pairs) {
    int index = indexOf(names, name);
    if (index < 0) continue;
    // Grows only as far as an index needs: "lines" alone, at index 2 with value 25, gives absent,
    // absent, 25. A name given twice keeps its later value.
    if (values.size() <= static_cast<std::size_t>(index)) values.resize(index + 1, absent);
    values[index] = value;
  }
  return values;
}

}  // namespace

std::string compileTerminfo(const TerminfoSource& source, const TerminfoNames& names) {
  std::vector<std::pair<std::string, int>> flagPairs;
  for (const std::string& flag : source.flags) flagPairs.emplace_back(flag, 1);
  std::vector<int> flags = byIndex(flagPairs, names.flags, 0);
  std::vector<int> numbers = byIndex(source.numbers, names.numbers, kAbsent);
  std::vector<const std::string*> strings;
  {
    // Pointers let null mark a missing string, which stays distinct from an empty one. They lead
    // into `source`, so no text is copied here.
    std::vector<std::pair<std::string, const std::string*>> pointers;
    for (const auto& [name, value] : source.strings) pointers.emplace_back(name, &value);
    strings = byIndex(pointers, names.strings, static_cast<const std::string*>(nullptr));
  }
  std::string table;
  std::vector<int> offsets;
  for (const std::string* value : strings) {
    if (value == nullptr) {
      offsets.push_back(kAbsent);
      continue;
    }
    // Taken before the text is added, so it is where the string starts: after "\a" and its zero
    // byte, the next offset is 2.
    offsets.push_back(static_cast<int>(table.size()));
    table += *value;
    table += '\0';
  }

  std::string out;
  putShort(out, kMagic);
  // The size includes the zero byte that closes the names.
  putShort(out, static_cast<int>(source.names.size() + 1));
  putShort(out, static_cast<int>(flags.size()));
  putShort(out, static_cast<int>(numbers.size()));
  putShort(out, static_cast<int>(offsets.size()));
  putShort(out, static_cast<int>(table.size()));
  out += source.names;
  out += '\0';
  for (int flag : flags) out += static_cast<char>(flag);
  // The numbers start on an even byte.
  if (out.size() % 2 != 0) out += '\0';
  for (int number : numbers) putShort(out, number);
  for (int offset : offsets) putShort(out, offset);
  out += table;
  return out;
}

const TerminfoSource& builtInAnsiTerminal() {
  // Built on the first call and kept, so the returned reference stays valid between calls.
  static const TerminfoSource kAnsi = {
      std::string(kBuiltInTerminalName) + "|ANSI terminal, built into thornkeeper",
      {"am", "xenl", "msgr"},
      {{"cols", 80}, {"lines", 24}, {"colors", 8}, {"pairs", 64}, {"it", 8}},
      {
          {"bel", "\a"},
          {"cr", "\r"},
          {"ht", "\t"},
          {"ind", "\n"},
          {"cud1", "\n"},
          {"cub1", "\b"},
          {"cuf1", "\033[C"},
          {"cuu1", "\033[A"},
          {"cuf", "\033[%p1%dC"},
          {"cub", "\033[%p1%dD"},
          {"cup", "\033[%i%p1%d;%p2%dH"},
          {"home", "\033[H"},
          {"clear", "\033[H\033[2J"},
          {"ed", "\033[J"},
          {"el", "\033[K"},
          {"civis", "\033[?25l"},
          {"cnorm", "\033[?25h"},
          {"smcup", "\033[?1049h"},
          {"rmcup", "\033[?1049l"},
          {"smam", "\033[?7h"},
          {"rmam", "\033[?7l"},
          {"sgr0", "\033(B\033[m"},
          {"bold", "\033[1m"},
          {"blink", "\033[5m"},
          {"rev", "\033[7m"},
          {"smso", "\033[7m"},
          {"rmso", "\033[27m"},
          {"smul", "\033[4m"},
          {"rmul", "\033[24m"},
          {"setaf", "\033[3%p1%dm"},
          {"setab", "\033[4%p1%dm"},
          {"op", "\033[39;49m"},
          {"smacs", "\033(0"},
          {"rmacs", "\033(B"},
          {"acsc", "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"},
      }};
  return kAnsi;
}

}  // namespace tk
