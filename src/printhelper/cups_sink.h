// A printout as a job of the print service (CUPS), or of a network printer
// reached directly over IPP: plain UTF-8 text that the service or printer
// lays out on its paper. The only part of the program that talks to either.
#ifndef THORNKEEPER_PRINTHELPER_CUPS_SINK_H_
#define THORNKEEPER_PRINTHELPER_CUPS_SINK_H_

#include <memory>
#include <string>

#include "printer/destination_kind.h"
#include "printer/print_options.h"
#include "printer/printer_sink.h"

namespace tk {

// `destination` is "queue" or "queue/instance", "" for the print service's
// default destination (which honours LPDEST and PRINTER), or the
// ipp://HOST[:PORT]/PATH or ipps://... address of a printer, which is then
// reached without the local print service. Nothing is looked up before
// open(): each printout finds its printer anew and is one job, titled after
// what is printed, with the copies and job options of `options`.
std::unique_ptr<PrinterSink> makeCupsSink(std::string destination, PrintOptions options);

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_CUPS_SINK_H_
