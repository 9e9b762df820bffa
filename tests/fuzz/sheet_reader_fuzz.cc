// Arbitrary bytes as a sheet, read item by item with steps back mixed in:
// no read outside the file, the position never more than 2 past its end.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "reading/sheet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tk;
  if (size < 1) return 0;
  // The first byte says how often to step back: every (n % 16 + 1)th item.
  int stepEvery = data[0] % 16 + 1;
  OneFileSystem files(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  ReadingState state = openSheet(files, "TKSUPT1");
  std::uint64_t steps = 0, backs = 0;
  while (steps < 4 * size + 16) {
    ++steps;
    if (steps % stepEvery == 0 && backs < 8) {
      ++backs;
      std::uint64_t start = state.position > 7 ? state.position - 7 : 0;
      seekLineStart(state, start);
      FUZZ_CHECK(state.position <= state.length + 2);
      continue;
    }
    SheetItem item = nextSheetItem(state);
    FUZZ_CHECK(state.position <= state.length + 2);
    FUZZ_CHECK(state.phase >= 0 && state.phase <= 3);
    if (item.kind == SheetItemKind::kEndOfSheet) break;
    if (item.kind == SheetItemKind::kCharacter) FUZZ_CHECK(item.code != 12);
  }
  return 0;
}
