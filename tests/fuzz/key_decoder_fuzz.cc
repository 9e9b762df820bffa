// Arbitrary terminal input, with pauses between bytes: every key comes out
// well formed, and nothing stays pending once the escape delay has passed.
// An odd first byte makes the terminal one of an 8-bit character set
// (Latin-1).
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "screen/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tk;
  KeyDecoder decoder;
  if (size > 0 && (data[0] & 1) != 0) {
    std::array<char32_t, 128> latin1{};
    for (int byte = 0xA0; byte <= 0xFF; ++byte) latin1[byte - 0x80] = static_cast<char32_t>(byte);
    decoder.setEightBitCharset(latin1);
  }
  std::int64_t now = 0;
  auto drain = [&] {
    while (decoder.hasKey()) {
      Key key = decoder.takeKey();
      FUZZ_CHECK(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
    }
  };
  // Byte pairs: a byte of input and, when its top bit is set, a pause.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    if (data[i + 1] & 0x80) {
      now += data[i + 1] & 0x7F;
      decoder.tick(now);
    }
    decoder.feed(data[i], now);
    drain();
  }
  now += KeyDecoder::kEscapeDelayMs + 1;
  decoder.tick(now);
  drain();
  FUZZ_CHECK(!decoder.deadline().has_value());
  return 0;
}
