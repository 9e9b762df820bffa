#include "printer/polled_sink.h"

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
