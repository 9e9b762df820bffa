// Where printouts go, from one setting (printer/destination_kind.h tells
// the kinds apart): standard output, a command, a file or device are
// written by the program itself; a print queue, a network printer or a PDF
// file through the print helper.
#ifndef THORNKEEPER_DESTINATIONS_DESTINATION_H_
#define THORNKEEPER_DESTINATIONS_DESTINATION_H_

#include <memory>
#include <optional>
#include <string>

#include "destinations/printout_log.h"
#include "printer/destination_kind.h"
#include "printer/print_options.h"
#include "printer/printer_sink.h"
#include "printer/printer_stream.h"

namespace tk {

// Empty when `destination` can take `options`; otherwise why not, in a
// sentence for the user ("-o media=A4 is for a print service; ..."), in
// which no control character of theirs reaches the terminal.
std::string refusedOptions(const std::string& destination, const PrintOptions& options);

// REQUIRES: refusedOptions(destination, options) is empty. `printHelper` is
// the path of the print helper program, for the destinations it serves.
// With `log`, each printout closed is recorded there (it must outlive the
// destination): its pages as sent and its job at a queue or printer.
std::unique_ptr<PrinterSink> makeDestination(const std::string& destination,
                                             const PrintOptions& options = {},
                                             const std::string& printHelper = {},
                                             PrintoutLog* log = nullptr);

// For the full-screen program, which may print to one PDF file more than
// once: as makeDestination, but a PDF file holds every printout of the
// session, each after the one before (SessionPdfSink).
std::unique_ptr<PrinterSink> makeSessionDestination(const std::string& destination,
                                                    const PrintOptions& options,
                                                    const std::string& printHelper,
                                                    PrintoutLog* log = nullptr);

// THORNKEEPER_DESTINATIONS_CHARSET: "cp437", "utf-8" or "utf8", in any case;
// unset or empty is the automatic choice. Nothing for any other value: a
// setting that cannot be read is refused, never taken as the default.
std::optional<PrinterCharset> charsetFromSetting(const char* setting);
inline constexpr const char kPrinterCharsetChoices[] =
    "cp437, utf-8 or utf8 (unset or empty: code page 437 for printer devices, UTF-8 for the rest)";

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_DESTINATION_H_
