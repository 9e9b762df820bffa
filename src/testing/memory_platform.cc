#include "testing/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "printer/polled_sink.h"

namespace tk {
namespace {

class MemoryFile : public DataFile {
 public:
  MemoryFile(const std::string& bytes, bool failing)
      : bytes_(bytes), size_(bytes.size()), failing_(failing) {}
  std::uint64_t size() const override { return size_; }
  // Reads use the bytes as they are now, while size() keeps the length at opening. A 10-byte file
  // cut to 4 still reports 10, but a read of 8 at offset 2 gives 2 bytes and one at offset 4 gives
  // 0.
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count,
                     Location location) override {
    if (failing_) fail(ErrorCode::kDeviceIo, location, "read refused");
    if (offset >= bytes_.size()) return 0;
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  const std::string& bytes_;  // the file as it stands now; it may shrink
  std::uint64_t size_;
  bool failing_;
};

}  // namespace

std::unique_ptr<DataFile> MemoryFileSystem::open(const std::string& name, Location location) {
  ++opens;
  auto it = files_.find(name);
  if (it == files_.end()) fail(ErrorCode::kFileNotFound, location, name);
  if (denied_.count(name) > 0) {
    fail(ErrorCode::kPermissionDenied, location, name + ": Permission denied");
  }
  return std::make_unique<MemoryFile>(it->second, failing_.count(name) > 0);
}

bool MemoryFileSystem::isDataFile(const std::string& name, const std::string& path) {
  auto it = paths_.find(path);
  return files_.count(name) > 0 && it != paths_.end() && it->second == name;
}

void CapturePrinter::take(const char* data, std::size_t size) {
  if (bytes.size() + size > refuseAfter) {
    bytes.append(data, refuseAfter - std::min(refuseAfter, bytes.size()));
    fail(ErrorCode::kOutOfPaper, Location::kPrinterWrite, "out of paper");
  }
  bytes.append(data, size);
}

void CapturePrinter::abandon() noexcept {
  if (jobsOpen > 0) {
    --jobsOpen;
    ++jobsAbandoned;
  }
}

bool CapturePrinter::tryOpen(const std::string& title, int widestLine) {
  widestLines.push_back(widestLine);
  if (stalls && waitsToOpen > 0) return false;
  if (refuseOpen) fail(ErrorCode::kDeviceFault, Location::kPrinterOpen, "printer off");
  titles.push_back(title);
  ++jobsOpen;
  credit_ = takesAtFirst;
  closing_ = false;
  return true;
}

std::size_t CapturePrinter::writeSome(const char* data, std::size_t size) {
  if (!stalls && !waitsLong) {
    take(data, size);
    return size;
  }
  // As the real destinations that stall, it keeps room for the last bytes
  // of a stopped printout.
  std::size_t taken = size <= kStopReserve && stalls ? size : std::min(size, credit_);
  take(data, taken);
  credit_ -= taken;
  return taken;
}

bool CapturePrinter::tryClose() {
  closing_ = true;
  if (stalls && waitsToClose > 0) return false;
  --jobsOpen;
  ++jobsClosed;
  closing_ = false;
  return true;
}

bool CapturePrinter::afterWait() {
  ++waits;
  // One wait moves one thing: the opening delay first, then the closing delay, then credit.
  if (jobsOpen == 0 && waitsToOpen > 0) {
    --waitsToOpen;
    return true;
  }
  if (closing_ && waitsToClose > 0) {
    --waitsToClose;
    return true;
  }
  credit_ += takesPerWait;
  return takesPerWait > 0;
}

MemoryPlatform::MemoryPlatform() = default;

void MemoryPlatform::typeText(const std::string& text) {
  for (char c : text) type(Key(1, c));
}

Key MemoryPlatform::take() {
  ++polls;
  if (onPoll) onPoll(*this);
  return takeWaiting();
}

Key MemoryPlatform::takeWaiting() {
  if (keys_.empty()) return {};
  Key key = keys_.front();
  keys_.pop_front();
  idlePolls_ = 0;
  return key;
}

KeyPoll MemoryPlatform::pollKey() {
  Key key = take();
  std::uint32_t quiet = key.empty() && keys_.empty() ? quietAfterPoll : 0;
  return {std::move(key), quiet};
}

Key MemoryPlatform::readKey() {
  ++polls;
  if (onPoll) onPoll(*this);
  // Checked before a key is taken, so a failed read leaves the queue as it was.
  if (failingReads > 0) {
    --failingReads;
    throw readFailure;
  }
  Key key = takeWaiting();
  if (key.empty()) fail(ErrorCode::kTerminalGone, Location::kKeyboard, "no more keys");
  return key;
}

bool MemoryPlatform::waitReady(const WaitSet& watched, bool keysEnd) {
  ++waits;
  if (onPoll) onPoll(*this);
  // A waiting key ends the wait before the clock or the printer moves.
  if (keysEnd && !keys_.empty()) return false;
  if (watched.retryMs > 0) clock_ += watched.retryMs;
  // Keys that wait and are never taken do not move the printer on either.
  if (printerSink.afterWait()) {
    stuckWaits_ = 0;
  } else if (++stuckWaits_ > idlePollsBeforeEnd) {
    fail(ErrorCode::kTerminalGone, Location::kKeyboard, "the printer never moved on");
  }
  return true;
}

Key MemoryPlatform::waitKey(std::int64_t deadlineMs) {
  // Jumps straight to the deadline, even when a key is waiting, and never runs backwards.
  clock_ = std::max(clock_, deadlineMs);
  Key key = take();
  if (key.empty() && ++idlePolls_ > idlePollsBeforeEnd) {
    fail(ErrorCode::kTerminalGone, Location::kKeyboard, "no more keys");
  }
  return key;
}

}  // namespace tk
