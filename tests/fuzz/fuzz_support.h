// Shared pieces of the fuzz targets: a sheet held in memory whose reads are
// checked against its length.
#ifndef THORNKEEPER_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define THORNKEEPER_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/data_file.h"

namespace tk {

// A file in memory. Strict, it aborts, so the fuzzer reports it, on any read
// that reaches past its end; otherwise a read may ask for more than is left.
class CheckedFile : public DataFile {
 public:
  CheckedFile(std::string bytes, bool strict) : bytes_(std::move(bytes)), strict_(strict) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count, Location) override {
    if (offset > bytes_.size()) std::abort();
    std::size_t left = bytes_.size() - offset;
    if (strict_ && (count > left || count == 0)) std::abort();
    std::size_t n = count < left ? count : left;
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string bytes_;
  bool strict_;
};

class OneFileSystem : public FileSystem {
 public:
  explicit OneFileSystem(std::string bytes) : bytes_(std::move(bytes)) {}
  std::unique_ptr<DataFile> open(const std::string&, Location) override {
    return std::make_unique<CheckedFile>(bytes_, /*strict=*/true);
  }

 private:
  std::string bytes_;
};

#define FUZZ_CHECK(condition)       \
  do {                              \
    if (!(condition)) std::abort(); \
  } while (0)

}  // namespace tk

#endif  // THORNKEEPER_TESTS_FUZZ_FUZZ_SUPPORT_H_
