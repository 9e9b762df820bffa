// Where printouts go, from one setting: a path beginning with / or . is a
// file or device, |COMMAND a command run by /bin/sh, anything else a print
// service queue; empty means the print service's default destination.
#ifndef THORNKEEPER_PRINTER_DESTINATION_H_
#define THORNKEEPER_PRINTER_DESTINATION_H_

#include <memory>
#include <optional>
#include <string>

#include "printer/printer_sink.h"
#include "printer/printer_stream.h"

namespace tk {

enum class DestinationKind { kFile, kCommand, kQueue };

DestinationKind destinationKind(const std::string& destination);
std::unique_ptr<PrinterSink> makeDestination(const std::string& destination);

// THORNKEEPER_PRINTER_CHARSET: "cp437", "utf-8" or "utf8", in any case;
// unset or empty is the automatic choice. Nothing for any other value: a
// setting that cannot be read is refused, never taken as the default.
std::optional<PrinterCharset> charsetFromSetting(const char* setting);
inline constexpr const char kPrinterCharsetChoices[] =
    "cp437, utf-8 or utf8 (unset or empty: code page 437 for printer devices, UTF-8 for the rest)";

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_DESTINATION_H_
