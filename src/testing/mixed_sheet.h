// Sheet bytes of every kind, for tests that compare two ways of reading.
#ifndef THORNKEEPER_TESTING_MIXED_SHEET_H_
#define THORNKEEPER_TESTING_MIXED_SHEET_H_

#include <cstdint>
#include <string>

namespace tk {

// Long plain runs, high and damaged bytes, page breaks, markers, empty lines
// and a marker as the last byte, the same for the same seed.
inline std::string mixedSheet(std::size_t size, std::uint32_t seed) {
  auto next = [&seed] { return (seed = seed * 1664525 + 1013904223) >> 8; };
  std::string bytes;
  while (bytes.size() < size) {
    std::uint32_t pick = next() % 256;
    if (pick < 8) {
      bytes += {'\xFF', static_cast<char>(next() % 128)};
    } else if (pick < 40) {
      // A run of plain text, now and then with a damaged byte in it.
      for (std::uint32_t n = next() % 160; n > 0; --n) {
        std::uint32_t r = next();
        bytes += static_cast<char>(r % 50 == 0 ? r % 3 : '$' + r % 90);
      }
    } else {
      bytes += static_cast<char>(next() % 255);
    }
  }
  return bytes + '\xFF';
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_MIXED_SHEET_H_
