/*
 * Sorts a destination string into a kind and builds the sink that goes with it. refusedOptions()
 * and makeDestination() both branch on destinationKind(), so the check and the sink agree on what
 * a string means. The check comes first: makeDestination() does not look at the job options again,
 * and the local sinks are built without them. The charset setting is read here too, independently
 * of the destination.
 */
#include "printer/destination.h"

#include <strings.h>

#include "printer/command_sink.h"
#include "printer/copies_sink.h"
#include "printer/cups_sink.h"
#include "printer/file_sink.h"
#include "printer/pdf_sink.h"

namespace tk {
namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The length test keeps the pointer from landing before the text; ".pdf" alone, exactly 4 long,
// passes.
bool endsInPdf(const std::string& name) {
  constexpr std::size_t kSuffix = 4;
  return name.size() >= kSuffix && strcasecmp(name.c_str() + name.size() - kSuffix, ".pdf") == 0;
}

std::string optionText(const JobOption& option) { return option.name + "=" + option.value; }

std::unique_ptr<PrinterSink> makeLocalSink(const std::string& destination, DestinationKind kind) {
  switch (kind) {
    case DestinationKind::kStandardOutput:
      return FileSink::standardOutput();
    case DestinationKind::kCommand:
      return std::make_unique<CommandSink>(destination.substr(1));
    // Stands for kFile: makeDestination() deals with the queue, printer address and PDF kinds
    // before it calls this.
    default:
      return std::make_unique<FileSink>(destination);
  }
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
  if (!destination.empty() && (destination[0] == '/' || destination[0] == '.')) {
    return DestinationKind::kFile;
  }
  return DestinationKind::kQueue;
}

std::string refusedOptions(const std::string& destination, const PrintOptions& options) {
  if (options.jobOptions.empty()) return {};
  std::string option = "-o " + optionText(options.jobOptions.front());
  switch (destinationKind(destination)) {
    case DestinationKind::kQueue:
    case DestinationKind::kPrinterUri:
      return {};
    case DestinationKind::kPdf:
      for (const JobOption& job : options.jobOptions) {
        // Names the first option that is not media: with media=A4 and then sides=one-sided, the
        // message is about sides.
        if (job.name != "media") {
          return "-o " + optionText(job) + " is for a print queue or an ipp:// printer; \"" +
                 destination + "\" is a PDF file, which takes only -o media=PAPER";
        }
      }
      return {};
    case DestinationKind::kCommand:
      return option + " is for a print queue or an ipp:// printer, and \"" + destination +
             "\" is a command: give the option to the command itself, as in \"|lp -o " +
             optionText(options.jobOptions.front()) + "\"";
    case DestinationKind::kStandardOutput:
      return option + " is for a print queue or an ipp:// printer, and \"-\" is standard " +
             "output: give the option to the program that reads it, as in \"| lp -o " +
             optionText(options.jobOptions.front()) + "\"";
    case DestinationKind::kFile:
      break;
  }
  return option + " is for a print queue or an ipp:// printer, and \"" + destination +
         "\" is a file or device, which has no options (--copies works there)";
}

std::unique_ptr<PrinterSink> makeDestination(const std::string& destination,
                                             const PrintOptions& options) {
  DestinationKind kind = destinationKind(destination);
  if (kind == DestinationKind::kQueue || kind == DestinationKind::kPrinterUri) {
    return makeCupsSink(destination, options);
  }
  // A PDF document holds its copies itself, collated.
  if (kind == DestinationKind::kPdf) return std::make_unique<PdfSink>(destination, options);
  auto sink = makeLocalSink(destination, kind);
  // Zero and negative counts also get the bare sink, a single printout.
  if (options.copies <= 1) return sink;
  return std::make_unique<CopiesSink>(std::move(sink), options.copies);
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
