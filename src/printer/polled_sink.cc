#include "printer/polled_sink.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "printer/printer_waiter.h"

namespace tk {
namespace {

class KeylessWaiter final : public PrinterWaiter {
 public:
  bool wait(const WaitSet& watched, Keys) override {
    waitWithoutKeys(watched);
    return true;
  }
};

}  // namespace

void PipeRoom::reset(int fd) {
  fd_ = fd;
  int capacity = fd >= 0 ? ::fcntl(fd, F_GETPIPE_SZ) : -1;
  capacity_ = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  mostUnread_ = capacity_;
  reserveReleased_ = false;
}

std::size_t PipeRoom::allow(std::size_t size) {
  if (capacity_ == 0) return size;
  // Until a stop, no write may take the room kept for the eject, however
  // small: a few bytes that fill it would hold the eject behind a reader
  // that takes nothing.
  std::size_t keep = reserveReleased_ ? 0 : kStopReserve;
  if (mostUnread_ + size + keep > capacity_) {
    int unread = 0;
    if (::ioctl(fd_, FIONREAD, &unread) != 0) return size;
    mostUnread_ = static_cast<std::size_t>(std::max(0, unread));
  }
  std::size_t free = capacity_ > mostUnread_ ? capacity_ - mostUnread_ : 0;
  return std::min(size, free > keep ? free - keep : 0);
}

PrinterWaiter& keylessWaiter() {
  static KeylessWaiter waiter;
  return waiter;
}

}  // namespace tk
