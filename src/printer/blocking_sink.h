// A printout sent to a destination and waited for without a keyboard: for
// batch tools, the print helper (whose process is there to wait) and tests.
// The program's screens never use these: the printer stream waits itself,
// with the screen live.
#ifndef THORNKEEPER_PRINTER_BLOCKING_SINK_H_
#define THORNKEEPER_PRINTER_BLOCKING_SINK_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "printer/printer_sink.h"

namespace tk {

// As PrinterSink::tryOpen, writeSome and tryClose, but each returns only
// once the destination has done it, waiting on its wait set in between.
// Failures are the destination's own; a signal that ends the program ends
// the wait (Failure kEndedBySignal).
void blockingOpen(PrinterSink& sink, const std::string& title, int widestLine = 0);
void blockingWrite(PrinterSink& sink, const char* data, std::size_t size);
inline void blockingWrite(PrinterSink& sink, std::string_view bytes) {
  blockingWrite(sink, bytes.data(), bytes.size());
}
void blockingClose(PrinterSink& sink);

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_BLOCKING_SINK_H_
