// The four sheets: the menu key that chooses each, its name on the command
// line, its file and the title of its printout.
#ifndef THORNKEEPER_PROGRAM_SHEETS_H_
#define THORNKEEPER_PROGRAM_SHEETS_H_

#include <string_view>

namespace tk {

struct Sheet {
  char menuKey;
  std::string_view name;
  std::string_view file;
  std::string_view title;
};

inline constexpr Sheet kSheets[] = {
    {'R', "rules", "TKSUPT1", "Thornkeeper rules"},
    {'C', "character", "TKSUPT2", "Thornkeeper character sheet"},
    {'S', "sequence", "TKSUPT3", "Thornkeeper sequence sheet"},
    {'U', "universe", "TKSUPT4", "Thornkeeper universe sheet"},
};

// The sheet whose menu key, name or file this is; null for none.
inline const Sheet* sheetWithKey(char key) {
  for (const Sheet& sheet : kSheets) {
    if (sheet.menuKey == key) return &sheet;
  }
  return nullptr;
}
inline const Sheet* sheetNamed(std::string_view name) {
  for (const Sheet& sheet : kSheets) {
    if (sheet.name == name) return &sheet;
  }
  return nullptr;
}
inline const Sheet* sheetInFile(std::string_view file) {
  for (const Sheet& sheet : kSheets) {
    if (sheet.file == file) return &sheet;
  }
  return nullptr;
}

}  // namespace tk

#endif  // THORNKEEPER_PROGRAM_SHEETS_H_
