// Any text through the sheet encoder: either an error naming a place in the
// text, or a sound sheet that decodes back to the text. Any bytes through
// the decoder and the checker: no crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "reading/sheet_codec.h"

namespace {

// The text as the decoder gives it back: CR LF line ends become LF.
std::string withLfLineEnds(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tk;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  EncodeResult encoded = encodeSheet(input);
  if (encoded.error) {
    FUZZ_CHECK(encoded.error->line >= 1 && encoded.error->column >= 1);
  } else {
    FUZZ_CHECK(checkSheet(encoded.bytes).empty());
    FUZZ_CHECK(decodeSheet(encoded.bytes) == withLfLineEnds(input));
  }
  decodeSheet(input);
  for (const SheetFault& fault : checkSheet(input)) {
    FUZZ_CHECK(fault.position >= 1 && fault.position <= size);
  }
  return 0;
}
