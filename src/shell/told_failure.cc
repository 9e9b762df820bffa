#include "shell/told_failure.h"

#include <algorithm>

#include "base/printable.h"

namespace tk {

std::string toldFailure(std::string_view lead, std::string_view sentence) {
  std::string told = "thornkeeper: ";
  told.append(lead).append(": ");
  std::size_t start = 0;
  while (start <= sentence.size()) {
    std::size_t end = std::min(sentence.find('\n', start), sentence.size());
    if (start > 0) told += '\n';
    told += shownText(sentence.substr(start, end - start));
    start = end + 1;
  }
  return told + "\n";
}

}  // namespace tk
