// What the user asked of a printout beyond its destination: how many copies
// and options as NAME=VALUE pairs (media=A4, sides=two-sided-long-edge). Each
// destination takes what it can use and refuses the rest when it opens.
#ifndef THORNKEEPER_PRINTER_PRINT_OPTIONS_H_
#define THORNKEEPER_PRINTER_PRINT_OPTIONS_H_

#include <string>
#include <utility>
#include <vector>

namespace tk {

struct PrintOptions {
  int copies = 1;
  std::vector<std::pair<std::string, std::string>> options;  // in the order given
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINT_OPTIONS_H_
