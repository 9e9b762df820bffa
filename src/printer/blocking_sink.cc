/*
 * Turns the sink's calls that may refuse into ones that wait, trying first and waiting only after
 * a refusal.
 */
#include "printer/blocking_sink.h"

namespace tk {

void blockingOpen(PrinterSink& sink, const std::string& title, int widestLine) {
  while (!sink.tryOpen(title, widestLine)) waitWithoutKeys(sink.waitSet());
}

void blockingWrite(PrinterSink& sink, const char* data, std::size_t size) {
  while (true) {
    std::size_t sent = sink.writeSome(data, size);
    // Moves past what was taken, so only the rest is offered again.
    data += sent;
    size -= sent;
    if (size == 0) return;
    waitWithoutKeys(sink.waitSet());
  }
}

void blockingClose(PrinterSink& sink) {
  while (!sink.tryClose()) waitWithoutKeys(sink.waitSet());
}

}  // namespace tk
