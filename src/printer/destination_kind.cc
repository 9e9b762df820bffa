/*
 * Tells the kind of a destination from its text alone, without touching the file system or the
 * print service. The tests run from the most specific form to the least, and whatever matches
 * none, the empty string included, is a queue.
 */
#include "printer/destination_kind.h"

#include <strings.h>

namespace tk {
namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool endsInPdf(const std::string& name) {
  constexpr std::size_t kSuffix = 4;
  return name.size() >= kSuffix && strcasecmp(name.c_str() + name.size() - kSuffix, ".pdf") == 0;
}

}  // namespace

DestinationKind destinationKind(const std::string& destination) {
  if (destination == "-") return DestinationKind::kStandardOutput;
  if (!destination.empty() && destination[0] == '|') return DestinationKind::kCommand;
  if (startsWith(destination, "ipp://") || startsWith(destination, "ipps://")) {
    return DestinationKind::kPrinterUri;
  }
  // A PDF file needs no folder before its name: "sheet.pdf" is no queue.
  if (endsInPdf(destination)) return DestinationKind::kPdf;
  // Reached only after the suffix test, so "./a.pdf" has already been taken as a PDF file.
  if (!destination.empty() && (destination[0] == '/' || destination[0] == '.')) {
    return DestinationKind::kFile;
  }
  return DestinationKind::kQueue;
}

}  // namespace tk
