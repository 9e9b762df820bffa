// Any text through the sheet encoder: problems that name a place in the
// text, or a sound sheet that decodes back to the text; the same in pieces
// as whole. Any bytes through the decoder and the checker: no crash, and
// the same text from each block loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "reading/sheet_codec.h"
#include "reading/sheet_text.h"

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

// The encoder's whole output for the text, cut into two pieces at `cut`.
std::string encodeInTwo(std::string_view text, std::size_t cut, std::uint64_t& problems) {
  tk::SheetEncoder encoder;
  std::string out;
  encoder.encode(text.substr(0, cut), out);
  encoder.encode(text.substr(cut), out);
  encoder.finish(out);
  problems = encoder.problemCount();
  for (const tk::EncodeError& e : encoder.problems()) {
    FUZZ_CHECK(e.line >= 1 && e.column >= 1 && !e.message.empty());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tk;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  EncodeResult encoded = encodeSheet(input);
  std::uint64_t whole = 0, split = 0;
  std::string bytes = encodeInTwo(input, 0, whole);
  FUZZ_CHECK(encodeInTwo(input, size == 0 ? 0 : data[0] % size, split) == bytes && split == whole);
  if (encoded.error) {
    FUZZ_CHECK(whole > 0 && encoded.bytes.empty());
  } else {
    FUZZ_CHECK(whole == 0 && bytes == encoded.bytes);
    FUZZ_CHECK(checkSheet(encoded.bytes).empty());
    std::string text = decodeSheet(encoded.bytes);
    // Tabs come back as blanks and a leading byte-order mark is dropped;
    // otherwise the text comes back as it was.
    if (input.find('\t') == std::string_view::npos && input.substr(0, 3) != "\xEF\xBB\xBF") {
      FUZZ_CHECK(text == withLfLineEnds(input));
    }
    FUZZ_CHECK(encodeSheet(text).bytes == encoded.bytes);
  }
  // Every block loop the processor runs (each Highway target it has, the
  // hand-written one) gives the baseline loop's text for any bytes, whole
  // or in two pieces.
  std::string text;
  SheetDecoder(kBaselineLoop).decode(input, text);
  FUZZ_CHECK(decodeSheet(input) == text);
  for (BlockLoop loop : runnableBlockLoops()) {
    SheetDecoder decoder(loop);
    std::string pieces;
    const std::size_t cut = size == 0 ? 0 : data[size - 1] % size;
    decoder.decode(input.substr(0, cut), pieces);
    decoder.decode(input.substr(cut), pieces);
    FUZZ_CHECK(pieces == text);
  }
  for (const SheetFault& fault : checkSheet(input)) {
    FUZZ_CHECK(fault.position >= 1 && fault.position <= size);
  }
  return 0;
}
