// Arbitrary bytes as an instruction file: every piece is bounded and holds
// whole UTF-8 characters, whichever character set the file is taken in, and
// the lines read back never hold more than three bytes for each byte of the
// file.
#include <cstddef>
#include <cstdint>

#include "base/cp437.h"
#include "fuzz_support.h"
#include "reading/text_file.h"

namespace {

bool wholeUtf8(std::string_view text) {
  while (!text.empty()) {
    tk::Utf8Step step = tk::readUtf8(text);
    if (step.kind != tk::Utf8Kind::kCharacter) return false;
    text.remove_prefix(step.size);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tk;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TextFileReader reader(std::make_unique<CheckedFile>(bytes, /*strict=*/false),
                        Location::kInstructRead);
  std::size_t total = 0, lines = 0;
  while (!reader.atEnd()) {
    std::string piece;
    bool lineDone = false;
    while (!lineDone) {
      piece.clear();
      lineDone = reader.readLinePiece(piece);
      FUZZ_CHECK(piece.size() <= TextFileReader::kChunkSize);
      FUZZ_CHECK(wholeUtf8(piece));
      total += piece.size();
    }
    FUZZ_CHECK(++lines <= size);
  }
  FUZZ_CHECK(total <= 3 * size);
  if (reader.isUtf8()) FUZZ_CHECK(total <= size);
  return 0;
}
