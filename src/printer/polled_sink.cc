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

std::size_t pipeRoomFor(int fd, std::size_t size) {
  if (size <= kStopReserve) return size;
  int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int unread = 0;
  if (capacity <= 0 || ::ioctl(fd, FIONREAD, &unread) != 0) return size;
  std::size_t room = static_cast<std::size_t>(std::max(0, capacity - unread));
  return std::min(size, room > kStopReserve ? room - kStopReserve : 0);
}

PrinterWaiter& keylessWaiter() {
  static KeylessWaiter waiter;
  return waiter;
}

void PolledSink::open(const std::string& title) {
  while (!tryOpen(title)) waitWithoutKeys(waitSet());
}

void PolledSink::write(const char* data, std::size_t size) {
  while (true) {
    std::size_t sent = writeSome(data, size);
    data += sent;
    size -= sent;
    if (size == 0) return;
    waitWithoutKeys(waitSet());
  }
}

void PolledSink::close() {
  while (!tryClose()) waitWithoutKeys(waitSet());
}

}  // namespace tk
