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

// Sheet bytes like the text of a real sheet, the same for the same seed:
// lines of every length from 0 to 100 (many short, so that line ends come
// close together), now and then an accented letter, box lines, page breaks,
// a damaged byte, and a follow byte that is itself 255.
inline std::string textLikeSheet(std::size_t size, std::uint32_t seed) {
  auto next = [&seed] { return (seed = seed * 1664525 + 1013904223) >> 8; };
  std::string bytes;
  while (bytes.size() < size) {
    std::uint32_t kind = next() % 100;
    std::uint32_t length = kind < 30 ? next() % 16 : next() % 101;
    int phase = 0;
    auto store = [&](int code) {
      phase = phase % 3 + 1;
      static constexpr int kOffsets[3] = {3, 1, 4};
      bytes += static_cast<char>(code + kOffsets[phase - 1]);
    };
    for (std::uint32_t n = 0; n < length; ++n) {
      std::uint32_t r = next() % 1000;
      if (kind < 3) {
        store(n == 0 ? 218 : n + 1 == length ? 191 : 196);  // a box line
      } else if (r < 30) {
        store(128 + static_cast<int>(r % 40));  // an accented letter
      } else if (r < 32) {
        store(12);  // a page break
      } else if (r == 32) {
        bytes += static_cast<char>(next() % 3);  // damaged
        phase = phase % 3 + 1;
      } else {
        store(r % 5 == 0 ? ' ' : 'a' + static_cast<int>(r % 26));
      }
    }
    bytes += {'\xFF', next() % 200 == 0 ? '\xFF' : '\n'};
  }
  return bytes;
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_MIXED_SHEET_H_
