// A program on the in-memory platform, for tests that drive whole screens.
#ifndef THORNKEEPER_TESTING_PROGRAM_FIXTURE_H_
#define THORNKEEPER_TESTING_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "program/program.h"
#include "reading/sheet_codec.h"
#include "shell/start_up.h"
#include "testing/memory_platform.h"

namespace tk {

using Screenshot = std::vector<std::string>;  // rows 1-25, trailing blanks trimmed

// The screens as they stood when the keys of typeWhenShown were typed. One
// that never came fails the test and reads as blank rows, so a broken
// behaviour gives an ordinary failure rather than a crash that would hide
// the tests after it.
class AnsweredScreens {
 public:
  const Screenshot& operator[](std::size_t i) const {
    if (i < screens_.size()) return screens_[i];
    ADD_FAILURE() << "screen " << i << " was never shown (" << screens_.size() << " were)";
    static const Screenshot blank(kScreenRows);
    return blank;
  }
  std::size_t size() const { return screens_.size(); }
  bool empty() const { return screens_.empty(); }
  void push_back(Screenshot screen) { screens_.push_back(std::move(screen)); }

 private:
  std::vector<Screenshot> screens_;
};

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    platform.onPoll = [this](MemoryPlatform& p) { watchPoll(p); };
  }

  // Runs the program from start-up until it ends: by Q, or when the keys
  // run out (the terminal "goes away").
  ProgramEnd run() { return runProgram(program); }

  void type(std::initializer_list<Key> keys) {
    for (const Key& key : keys) platform.type(key);
  }
  // Types `key` once the screen first shows `text` on any row, in the order
  // registered: for keys that an earlier poll must not take. The screen as
  // it stood is kept in `answered`.
  void typeWhenShown(std::string text, Key key) {
    pending_.push_back({std::move(text), std::move(key)});
  }
  void addSheet(const std::string& name, const std::string& utf8) {
    EncodeResult encoded = encodeSheet(utf8);
    ASSERT_FALSE(encoded.error) << encoded.error->message;
    platform.fileSystem.add(name, encoded.bytes);
  }
  std::string row(int r) { return program.screen().rowText(r); }
  // Row text without its trailing blanks.
  std::string trimmed(int r) {
    std::string text = program.screen().rowCodes(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  Screenshot screenshot() {
    Screenshot rows;
    for (int r = 1; r <= kScreenRows; ++r) rows.push_back(trimmed(r));
    return rows;
  }
  bool shows(const std::string& text) {
    for (int r = 1; r <= kScreenRows; ++r) {
      if (program.screen().rowCodes(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  MemoryPlatform platform;
  Program program{platform, platform.printerSink};
  // The banner colour at every wait of the title screen: a restart shows as
  // the colours starting again from 1.
  std::vector<int> titleColours;
  AnsweredScreens answered;
  // Extra look at every poll, for a test's own checks.
  std::function<void()> watch;

 private:
  void watchPoll(MemoryPlatform& p) {
    if (program.screen().rowCodes(12).find("The ultimate") != std::string::npos &&
        program.screen().at(1, 1).fg == program.values.bannerColour) {
      titleColours.push_back(program.values.bannerColour);
    }
    if (watch) watch();
    if (!pending_.empty() && shows(pending_.front().first)) {
      answered.push_back(screenshot());
      p.type(pending_.front().second);
      pending_.erase(pending_.begin());
    }
  }
  std::vector<std::pair<std::string, Key>> pending_;
};

// n lines "line 1" ... "line n", each with its line end.
inline std::string numberedLines(int n, int from = 1) {
  std::string text;
  for (int i = from; i < from + n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_PROGRAM_FIXTURE_H_
