// Where printouts go, from one setting: "-" is standard output, |COMMAND a
// command run by /bin/sh, ipp://HOST[:PORT]/PATH or ipps://... a network
// printer reached directly, a name ending in .pdf (in any case) a PDF file,
// with or without a folder before it, a path beginning with / or . a file or
// device, anything else a print service queue; empty means the print
// service's default destination.
#ifndef THORNKEEPER_PRINTER_DESTINATION_H_
#define THORNKEEPER_PRINTER_DESTINATION_H_

#include <memory>
#include <optional>
#include <string>

#include "printer/print_options.h"
#include "printer/printer_sink.h"
#include "printer/printer_stream.h"

namespace tk {

enum class DestinationKind { kFile, kPdf, kCommand, kQueue, kPrinterUri, kStandardOutput };

DestinationKind destinationKind(const std::string& destination);

// Empty when `destination` can take `options`; otherwise why not, in a
// sentence for the user ("-o media=A4 is for a print service; ...").
std::string refusedOptions(const std::string& destination, const PrintOptions& options);

// REQUIRES: refusedOptions(destination, options) is empty.
std::unique_ptr<PrinterSink> makeDestination(const std::string& destination,
                                             const PrintOptions& options = {});

// THORNKEEPER_PRINTER_CHARSET: "cp437", "utf-8" or "utf8", in any case;
// unset or empty is the automatic choice. Nothing for any other value: a
// setting that cannot be read is refused, never taken as the default.
std::optional<PrinterCharset> charsetFromSetting(const char* setting);
inline constexpr const char kPrinterCharsetChoices[] =
    "cp437, utf-8 or utf8 (unset or empty: code page 437 for printer devices, UTF-8 for the rest)";

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_DESTINATION_H_
