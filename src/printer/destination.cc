#include "printer/destination.h"

#include <strings.h>

#include "printer/command_sink.h"
#include "printer/cups_sink.h"
#include "printer/file_sink.h"
#include "printer/pdf_sink.h"

namespace tk {

namespace {

bool endsInPdf(const std::string& name) {
  constexpr std::size_t kSuffix = 4;
  return name.size() >= kSuffix && strcasecmp(name.c_str() + name.size() - kSuffix, ".pdf") == 0;
}

}  // namespace

DestinationKind destinationKind(const std::string& destination) {
  if (!destination.empty() && destination[0] == '|') return DestinationKind::kCommand;
  if (endsInPdf(destination)) return DestinationKind::kPdf;
  if (!destination.empty() && (destination[0] == '/' || destination[0] == '.')) {
    return DestinationKind::kFile;
  }
  return DestinationKind::kQueue;
}

std::unique_ptr<PrinterSink> makeDestination(const std::string& destination,
                                             const PrintOptions& options) {
  switch (destinationKind(destination)) {
    case DestinationKind::kFile:
      return std::make_unique<FileSink>(destination);
    case DestinationKind::kPdf:
      return std::make_unique<PdfSink>(destination, options);
    case DestinationKind::kCommand:
      return std::make_unique<CommandSink>(destination.substr(1));
    case DestinationKind::kQueue:
      break;
  }
  return makeCupsSink(destination);
}

PrinterCharset charsetFromSetting(const char* setting) {
  if (setting == nullptr) return PrinterCharset::kAuto;
  if (strcasecmp(setting, "cp437") == 0) return PrinterCharset::kCp437;
  if (strcasecmp(setting, "utf-8") == 0 || strcasecmp(setting, "utf8") == 0) {
    return PrinterCharset::kUtf8;
  }
  return PrinterCharset::kAuto;
}

}  // namespace tk
