// How fast the sheet reader hands out items: a 64 MiB sheet read to its end,
// from memory and from a file on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/posix_file_system.h"
#include "reading/sheet_codec.h"
#include "reading/sheet_reader.h"

namespace tk {
namespace {

std::size_t sheetBytes() {
  const char* mib = std::getenv("TK_BENCH_SHEET_MIB");
  return static_cast<std::size_t>(mib ? std::atoi(mib) : 64) << 20;
}

// Lines of 72 characters with a page break every 40 lines, encoded.
const std::string& sampleSheet() {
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
  std::unique_ptr<DataFile> open(const std::string&, Location) override {
    return std::make_unique<MemoryFile>(sampleSheet());
  }
};

std::int64_t readToEnd(FileSystem& files) {
  ReadingState state = openSheet(files, "TKSUPT1");
  std::int64_t items = 0;
  while (nextSheetItem(state).kind != SheetItemKind::kEndOfSheet) ++items;
  return items;
}

void BM_NextSheetItemInMemory(benchmark::State& state) {
  MemoryFiles files;
  std::int64_t items = 0;
  for (auto _ : state) items += readToEnd(files);
  state.SetItemsProcessed(items);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleSheet().size()));
}
BENCHMARK(BM_NextSheetItemInMemory)->Unit(benchmark::kMillisecond);

void BM_NextSheetItemOnDisk(benchmark::State& state) {
  char folder[] = "/tmp/tk-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string path = std::string(folder) + "/TKSUPT1";
  std::ofstream(path, std::ios::binary) << sampleSheet();
  PosixFileSystem files(folder);
  std::int64_t items = 0;
  for (auto _ : state) items += readToEnd(files);
  state.SetItemsProcessed(items);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleSheet().size()));
  std::remove(path.c_str());
  ::rmdir(folder);
}
BENCHMARK(BM_NextSheetItemOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tk

BENCHMARK_MAIN();
