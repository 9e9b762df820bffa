#include "printer/destination.h"

#include <strings.h>

#include "printer/command_sink.h"
#include "printer/cups_sink.h"
#include "printer/file_sink.h"

namespace tk {

DestinationKind destinationKind(const std::string& destination) {
  if (!destination.empty() && (destination[0] == '/' || destination[0] == '.')) {
    return DestinationKind::kFile;
  }
  if (!destination.empty() && destination[0] == '|') return DestinationKind::kCommand;
  return DestinationKind::kQueue;
}

std::unique_ptr<PrinterSink> makeDestination(const std::string& destination) {
  switch (destinationKind(destination)) {
    case DestinationKind::kFile:
      return std::make_unique<FileSink>(destination);
    case DestinationKind::kCommand:
      return std::make_unique<CommandSink>(destination.substr(1));
    case DestinationKind::kQueue:
      break;
  }
  return makeCupsSink(destination);
}

std::optional<PrinterCharset> charsetFromSetting(const char* setting) {
  if (setting == nullptr || *setting == '\0') return PrinterCharset::kAuto;
  if (strcasecmp(setting, "cp437") == 0) return PrinterCharset::kCp437;
  if (strcasecmp(setting, "utf-8") == 0 || strcasecmp(setting, "utf8") == 0) {
    return PrinterCharset::kUtf8;
  }
  return std::nullopt;
}

}  // namespace tk
