// A program on the in-memory platform, for tests that drive whole screens.
#ifndef THORNKEEPER_TESTING_PROGRAM_FIXTURE_H_
#define THORNKEEPER_TESTING_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/sheet_codec.h"
#include "shell/program.h"
#include "shell/start_up.h"
#include "testing/memory_platform.h"

namespace tk {

class ProgramTest : public ::testing::Test {
 protected:
  // Runs the program from start-up until it ends: by Q, or when the keys
  // run out (the terminal "goes away").
  ProgramEnd run() { return runProgram(program); }

  void type(std::initializer_list<Key> keys) {
    for (const Key& key : keys) platform.type(key);
  }
  void addSheet(const std::string& name, const std::string& utf8) {
    EncodeResult encoded = encodeSheet(utf8);
    ASSERT_FALSE(encoded.error) << encoded.error->message;
    platform.fileSystem.add(name, encoded.bytes);
  }
  // Types `key` once the screen first shows `text` on any row, in the order
  // registered: for keys that must not be taken by an earlier poll.
  void typeWhenShown(std::string text, Key key) {
    pending_.push_back({std::move(text), std::move(key)});
    platform.onPoll = [this](MemoryPlatform& p) {
      if (pending_.empty()) return;
      for (int r = 1; r <= kScreenRows; ++r) {
        if (program.screen().rowCodes(r).find(pending_.front().first) != std::string::npos) {
          p.type(pending_.front().second);
          pending_.erase(pending_.begin());
          return;
        }
      }
    };
  }
  std::string row(int r) { return program.screen().rowText(r); }
  // Row text without its trailing blanks.
  std::string trimmed(int r) {
    std::string text = program.screen().rowCodes(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  MemoryPlatform platform;
  Program program{platform};

 private:
  std::vector<std::pair<std::string, Key>> pending_;
};

// n lines "line 1" ... "line n", each with its line end.
inline std::string numberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_PROGRAM_FIXTURE_H_
