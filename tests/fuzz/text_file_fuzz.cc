// Arbitrary bytes as an instruction file: the lines read back never hold
// more bytes than the file, and every piece is bounded.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "reading/text_file.h"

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
      total += piece.size();
    }
    FUZZ_CHECK(++lines <= size);
  }
  FUZZ_CHECK(total <= size);
  return 0;
}
