// How fast sheets are read, on two texts: one line of plain ASCII repeated,
// and text like the sample sheets (bench/real_text.py: lines of 0 to 100
// characters, box lines, accented letters, page breaks), whose sheet file
// TK_BENCH_REAL_SHEET names. Each is read item by item (from memory and from
// a file), decoded to UTF-8 as tksheet decode does, and turned into printer
// text as a printout does; the last two with each block loop the processor
// runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/posix_file_system.h"
#include "base/utf8_run.h"
#include "reading/sheet_codec.h"
#include "reading/sheet_reader.h"
#include "reading/sheet_text.h"

namespace tk {
namespace {

std::size_t sheetBytes() {
  const char* mib = std::getenv("TK_BENCH_SHEET_MIB");
  return static_cast<std::size_t>(mib ? std::atoi(mib) : 64) << 20;
}

// Lines of 72 characters with a page break every 40 lines, encoded.
const std::string& repeatedSheet() {
  static const std::string sheet = [] {
    std::string page;
    for (int line = 0; line < 40; ++line) {
      page += "The keeper rolls two dice and adds the thorn bonus; ties go to the cha\n";
    }
    page += "\f";
    std::string encodedPage = encodeSheet(page).bytes;
    std::string bytes;
    std::size_t want = sheetBytes();
    bytes.reserve(want + encodedPage.size());
    while (bytes.size() < want) bytes += encodedPage;
    return bytes;
  }();
  return sheet;
}

// The sheet of real-like text, or nothing when none was named.
const std::string& realSheet() {
  static const std::string sheet = [] {
    const char* path = std::getenv("TK_BENCH_REAL_SHEET");
    if (path == nullptr) return std::string();
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  return sheet;
}

using SheetOf = const std::string& (*)();

class MemoryFile : public DataFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count, Location) override {
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  const std::string& bytes_;
};

class MemoryFiles : public FileSystem {
 public:
  explicit MemoryFiles(const std::string& bytes) : bytes_(bytes) {}
  std::unique_ptr<DataFile> open(const std::string&, Location) override {
    return std::make_unique<MemoryFile>(bytes_);
  }

 private:
  const std::string& bytes_;
};

bool haveSheet(benchmark::State& state, const std::string& sheet) {
  if (!sheet.empty()) return true;
  state.SkipWithError("no sheet: set TK_BENCH_REAL_SHEET (bench/run.sh does)");
  return false;
}

void countBytes(benchmark::State& state, const std::string& sheet) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet.size()));
}

std::int64_t readToEnd(FileSystem& files) {
  ReadingState state = openSheet(files, "TKSUPT1");
  std::int64_t items = 0;
  while (nextSheetItem(state).kind != SheetItemKind::kEndOfSheet) ++items;
  return items;
}

void BM_NextSheetItemInMemory(benchmark::State& state, SheetOf sheetOf) {
  const std::string& sheet = sheetOf();
  if (!haveSheet(state, sheet)) return;
  MemoryFiles files(sheet);
  std::int64_t items = 0;
  for (auto _ : state) items += readToEnd(files);
  state.SetItemsProcessed(items);
  countBytes(state, sheet);
}

void BM_NextSheetItemOnDisk(benchmark::State& state, SheetOf sheetOf) {
  const std::string& sheet = sheetOf();
  if (!haveSheet(state, sheet)) return;
  char folder[] = "/tmp/tk-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string path = std::string(folder) + "/TKSUPT1";
  std::ofstream(path, std::ios::binary) << sheet;
  PosixFileSystem files(folder);
  std::int64_t items = 0;
  for (auto _ : state) items += readToEnd(files);
  state.SetItemsProcessed(items);
  countBytes(state, sheet);
  std::remove(path.c_str());
  ::rmdir(folder);
}

// As tksheet decode does it: pieces of 128 KiB, each decoded into one buffer.
void BM_DecodeToUtf8(benchmark::State& state, SheetOf sheetOf, BlockLoop loop) {
  const std::string& sheet = sheetOf();
  if (!haveSheet(state, sheet)) return;
  constexpr std::size_t kPiece = 128 << 10;
  std::vector<char> text(SheetDecoder::maxTextSize(kPiece));
  std::size_t written = 0;
  for (auto _ : state) {
    SheetDecoder decoder(loop);
    for (std::size_t at = 0; at < sheet.size(); at += kPiece) {
      written += decoder.decode(std::string_view(sheet).substr(at, kPiece), text.data());
    }
    benchmark::DoNotOptimize(text.data());
  }
  benchmark::DoNotOptimize(written);
  countBytes(state, sheet);
}

// As a printout does it: runs of printer text in UTF-8 with the margin after
// every line end, folded at 132 columns, stopping at every page break and
// every 55th line end, which then go item by item.
char32_t printedUnicode(std::uint8_t code) { return code < 128 ? code : cp437Glyph(code); }

void BM_PrinterText(benchmark::State& state, SheetOf sheetOf, BlockLoop loop) {
  const std::string& sheet = sheetOf();
  if (!haveSheet(state, sheet)) return;
  static const Utf8RunTable glyphs(printedUnicode);
  const SheetTextStyle style(glyphs, "\r\n   ", 3, true, loop);
  constexpr std::size_t kRun = 4096;
  std::vector<char> text(SheetTextStyle::maxText(kRun));
  MemoryFiles files(sheet);
  std::int64_t stops = 0;
  for (auto _ : state) {
    ReadingState reading = openSheet(files, "TKSUPT1");
    TextCursor cursor;
    while (true) {
      TextRun run = nextTextRun(reading, style, cursor, {132, 55}, kRun, text.data());
      benchmark::DoNotOptimize(text.data());
      if (run.taken > 0) continue;
      SheetItem item = nextSheetItem(reading);
      if (item.kind == SheetItemKind::kEndOfSheet) break;
      ++stops;
      cursor.lines = item.kind == SheetItemKind::kLineEnd ? (cursor.lines + 1) % 55 : 0;
      cursor.column = item.kind == SheetItemKind::kCharacter ? 1 : 3;
    }
  }
  state.counters["item stops"] =
      benchmark::Counter(static_cast<double>(stops) / state.iterations());
  countBytes(state, sheet);
}

void registerAll() {
  const std::pair<const char*, SheetOf> sheets[] = {{"repeated", repeatedSheet},
                                                    {"real", realSheet}};
  for (const auto& [name, sheet] : sheets) {
    auto add = [&](const char* what, void (*fn)(benchmark::State&, SheetOf)) {
      benchmark::RegisterBenchmark((std::string(what) + "/" + name).c_str(), fn, sheet)
          ->Unit(benchmark::kMillisecond);
    };
    add("BM_NextSheetItemInMemory", BM_NextSheetItemInMemory);
    add("BM_NextSheetItemOnDisk", BM_NextSheetItemOnDisk);
    for (BlockLoop loop : runnableBlockLoops()) {
      const std::string suffix = blockLoopName(loop) + "/" + name;
      benchmark::RegisterBenchmark(("BM_DecodeToUtf8/" + suffix).c_str(), BM_DecodeToUtf8, sheet,
                                   loop)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_PrinterText/" + suffix).c_str(), BM_PrinterText, sheet,
                                   loop)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace tk

int main(int argc, char** argv) {
  tk::registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
