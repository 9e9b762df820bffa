// A printout as a job of the print service (CUPS): plain UTF-8 text that the
// service lays out on the queue's paper. The only part of the program that
// talks to the print service.
#ifndef THORNKEEPER_PRINTER_CUPS_SINK_H_
#define THORNKEEPER_PRINTER_CUPS_SINK_H_

#include <memory>
#include <string>

#include "printer/printer_sink.h"

namespace tk {

// `queue` is "queue" or "queue/instance", or "" for the print service's
// default destination (which honours LPDEST and PRINTER). Nothing is looked
// up before open(): each printout finds its queue anew and is one job, titled
// after what is printed.
std::unique_ptr<PrinterSink> makeCupsSink(std::string queue);

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_CUPS_SINK_H_
