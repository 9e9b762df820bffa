// Random printer streams for tests that compare two ways of cutting a
// printout into pages.
#ifndef THORNKEEPER_TESTING_RANDOM_PRINTOUT_H_
#define THORNKEEPER_TESTING_RANDOM_PRINTOUT_H_

#include <iterator>
#include <random>
#include <string>

namespace tk {

// A printout made of what the program sends: text, line ends, form feeds
// with their line end, tabs, and folds that are line ends too.
inline std::string randomPrintout(std::mt19937& random) {
  static const char* const kPieces[] = {"   ",  "abc",    "\t", "\r\n",         "\r\n",
                                        "\r\n", "\f\r\n", "\f", "\xE2\x95\x90", "\r\n\r\n\r\n"};
  std::string stream;
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 600);
  for (int n = length(random); n > 0; --n) stream += kPieces[piece(random)];
  return stream;
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_RANDOM_PRINTOUT_H_
