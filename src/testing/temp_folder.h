// A fresh folder under /tmp for each test, removed afterwards, for tests of
// the parts that work with real files.
#ifndef THORNKEEPER_TESTING_TEMP_FOLDER_H_
#define THORNKEEPER_TESTING_TEMP_FOLDER_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tk {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tk-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
};

// The whole content of a file.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes a file with these bytes, replacing what it held.
inline void spit(const std::string& path, const std::string& bytes = {}) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_TEMP_FOLDER_H_
