/*
 * Runs the shared ReplacedFileTable tests on OutputFile, through an adapter that reduces each
 * outcome to a bool.
 */
#include "output_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/replaced_file_table.h"

namespace tk {
namespace {

struct OutputFileWriter {
  static bool write(const std::string& path, const std::string& bytes, bool unnamed) {
    OutputFile file(unnamed);
    std::string error;
    // A failed step skips the rest, so a partial write is never committed.
    return file.open(path, error) && file.write(bytes.data(), bytes.size(), error) &&
           file.commit(error);
  }
  static bool begin(const std::string& path, bool unnamed) {
    OutputFile file(unnamed);
    std::string error;
    // Without a commit, the destructor discards whatever open() began.
    return file.open(path, error);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(OutputFile, ReplacedFileTable, OutputFileWriter);

}  // namespace
}  // namespace tk
