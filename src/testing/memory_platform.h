// The in-memory platform the tests drive the program with: scripted keys,
// counted beeps, files in a map with fault switches, a captured printer and
// a clock that only moves when waited on.
#ifndef THORNKEEPER_TESTING_MEMORY_PLATFORM_H_
#define THORNKEEPER_TESTING_MEMORY_PLATFORM_H_

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "base/failure.h"
#include "printer/printer_sink.h"
#include "screen/platform.h"

namespace tk {

class MemoryFileSystem : public FileSystem {
 public:
  void add(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
  // Every read of the named file fails with a device error.
  void failReads(const std::string& name) { failing_[name] = true; }
  // Opening the named file is refused, as a file without read permission is.
  void denyOpen(const std::string& name) { denied_[name] = true; }
  std::unique_ptr<DataFile> open(const std::string& name, Location location) override;
  bool holds(const std::string& name) override { return files_.count(name) > 0; }
  // `path` leads to the data file `name` itself, as a link or its full
  // path would.
  void addPath(const std::string& path, const std::string& name) { paths_[path] = name; }
  bool isDataFile(const std::string& name, const std::string& path) override;
  std::map<std::string, std::string>& contents() { return files_; }
  int opens = 0;

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, bool> failing_;
  std::map<std::string, bool> denied_;
  std::map<std::string, std::string> paths_;  // path -> data file name
};

// A printer that keeps every byte and can be told to refuse, or to stall as
// a device or a command does.
class CapturePrinter : public PrinterSink {
 public:
  bool tryOpen(const std::string& title, int widestLine) override;
  std::size_t writeSome(const char* data, std::size_t size) override;
  bool tryClose() override;
  WaitSet waitSet() const override { return {}; }
  void releaseReserve() override {}
  void abandon() noexcept override;
  SinkTraits traits() const override {
    return {.cp437 = cp437,
            .widestLineFirst = laysOutPages,
            .appendedFile = appendsTo,
            .mayStall = stalls,
            .mayTakeNothingForLong = waitsLong};
  }
  // The program waited for the printer: a stalling one moves on a step.
  // False when that changed nothing.
  bool afterWait();
  // A printout has been told to end, and the printer has not finished it.
  bool closing() const { return closing_; }

  std::string bytes;  // everything taken, over all printouts
  std::vector<std::string> titles;
  int jobsOpen = 0;  // printouts begun and not yet ended
  int jobsClosed = 0;
  int jobsAbandoned = 0;
  bool cp437 = true;
  bool laysOutPages = false;     // asks for the widest line, as a PDF file does
  std::vector<int> widestLines;  // as told at each printout's open
  std::string appendsTo;         // the path of a file destination
  bool refuseOpen = false;
  // Refuses a write that would take the total past this many bytes.
  std::size_t refuseAfter = static_cast<std::size_t>(-1);

  // A printer that stalls: it opens only after `waitsToOpen` waits of the
  // program for it, takes `takesPerWait` bytes after each wait (and
  // `takesAtFirst` before any), and finishes a printout only after
  // `waitsToClose` waits.
  bool stalls = false;
  // Takes as a stalling printer does, in whole buffers, and may take
  // nothing for long, as a print queue behind the print helper.
  bool waitsLong = false;
  int waitsToOpen = 0;
  std::size_t takesAtFirst = 0;
  std::size_t takesPerWait = 0;
  int waitsToClose = 0;
  int waits = 0;  // waits of the program for this printer

 private:
  void take(const char* data, std::size_t size);

  std::size_t credit_ = 0;
  bool closing_ = false;
};

class MemoryPlatform : public Platform {
 public:
  MemoryPlatform();

  // Keys typed ahead, taken one per poll or read.
  void type(const Key& key) { keys_.push_back(key); }
  // Keys typed and not yet taken.
  std::size_t keysWaiting() const { return keys_.size(); }
  void typeText(const std::string& text);

  KeyPoll pollKey() override;
  Key readKey() override;
  Key waitKey(std::int64_t deadlineMs) override;
  // The printer sink below moves on a step at each wait; with `keysEnd` a
  // typed key ends the wait first. A printer that never moves on ends the
  // program after idlePollsBeforeEnd waits, as keys that run out do.
  bool waitReady(const WaitSet& watched, bool keysEnd) override;
  std::int64_t nowMs() override { return clock_; }
  void beep() override { ++beeps; }
  FileSystem& files() override { return fileSystem; }

  // Called at every poll, read or wait with the platform, before a key is
  // taken: lets a test look at the screen as it stood.
  std::function<void(MemoryPlatform&)> onPoll;
  // Once no key is left, this many waits of the title animation pass before
  // the terminal "goes away" and the program ends; a blocking read with no
  // key ends it at once. Polls of the output loops never end it.
  int idlePollsBeforeEnd = 200;

  // The next this many blocking reads fail with `readFailure`.
  int failingReads = 0;
  Failure readFailure{ErrorCode::kDeviceIo, Location::kKeyboard, "keyboard fault"};

  // After each poll that finds no key, this many polls are known to find
  // none either, as the real platforms report.
  std::uint32_t quietAfterPoll = 0;

  int beeps = 0;
  int polls = 0;
  int waits = 0;  // waits for the printer
  MemoryFileSystem fileSystem;
  CapturePrinter printerSink;

 private:
  Key take();
  Key takeWaiting();
  std::deque<Key> keys_;
  std::int64_t clock_ = 0;
  int idlePolls_ = 0;
  int stuckWaits_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_TESTING_MEMORY_PLATFORM_H_
