// Where printouts go, from one setting: "-" is standard output, a path
// beginning with / or . is a file or device, |COMMAND a command run by
// /bin/sh, ipp://HOST[:PORT]/PATH or ipps://... a network printer reached
// directly, anything else a print service queue; empty means the print
// service's default destination.
#ifndef THORNKEEPER_PRINTER_DESTINATION_H_
#define THORNKEEPER_PRINTER_DESTINATION_H_

#include <memory>
#include <string>
#include <vector>

#include "printer/printer_sink.h"
#include "printer/printer_stream.h"

namespace tk {

// One job option for a print service, as given to -o NAME=VALUE.
struct JobOption {
  std::string name;   // "media", "sides", "cpi", ...; never empty
  std::string value;  // "A4", "two-sided-long-edge", ...; may be empty
};

// How every printout of a run goes out, from --copies and -o. Plain data:
// every kind of destination reads it, none changes it.
struct PrintOptions {
  // Copies of each printout, 1 or more. A print service or network printer
  // makes them itself (the job's "copies"); a file, device, command or
  // standard output is sent the printout this many times, one after the
  // other, within one printout.
  int copies = 1;
  // Job options, in the order given; a later one of the same name wins. Only
  // a print service or network printer understands them; the other
  // destinations refuse them (see refusedOptions). They come after the
  // program's own text layout options, so they can change those (cpi, lpi).
  std::vector<JobOption> jobOptions;
};

enum class DestinationKind { kFile, kCommand, kQueue, kPrinterUri, kStandardOutput };

DestinationKind destinationKind(const std::string& destination);

// Empty when `destination` can take `options`; otherwise why not, in a
// sentence for the user ("-o media=A4 is for a print service; ...").
std::string refusedOptions(const std::string& destination, const PrintOptions& options);

// REQUIRES: refusedOptions(destination, options) is empty.
std::unique_ptr<PrinterSink> makeDestination(const std::string& destination,
                                             const PrintOptions& options = {});

// THORNKEEPER_PRINTER_CHARSET: "cp437", "utf-8" (or "utf8"), else automatic.
PrinterCharset charsetFromSetting(const char* setting);

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_DESTINATION_H_
