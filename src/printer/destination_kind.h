// What kind of destination a printer setting names: "-" is standard output,
// |COMMAND a command run by /bin/sh, ipp://HOST[:PORT]/PATH or ipps://... a
// network printer reached directly, a name ending in .pdf (in any case) a
// PDF file, with or without a folder before it, a path beginning with / or .
// a file or device, anything else a print service queue; empty means the
// print service's default destination. Both the program and its print
// helper read settings by this one rule.
#ifndef THORNKEEPER_PRINTER_DESTINATION_KIND_H_
#define THORNKEEPER_PRINTER_DESTINATION_KIND_H_

#include <string>

namespace tk {

enum class DestinationKind { kFile, kPdf, kCommand, kQueue, kPrinterUri, kStandardOutput };

DestinationKind destinationKind(const std::string& destination);

// True for the destinations the print helper serves: print queues, network
// printers and PDF files.
inline bool servedByPrintHelper(DestinationKind kind) {
  return kind == DestinationKind::kQueue || kind == DestinationKind::kPrinterUri ||
         kind == DestinationKind::kPdf;
}

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_DESTINATION_KIND_H_
