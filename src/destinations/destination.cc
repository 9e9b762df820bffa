/*
 * Turns a destination setting and its print options into a stack of sinks, and words the refusal
 * when the options do not suit the destination. The base sink follows from the kind of
 * destination; copies, the log, a title and a page range are wrapped around it in that order, so a
 * printout enters at the page range and passes inward. The makers do not check the options again,
 * so refusedOptions has to be asked first. For a PDF file in a session, the inner stack is made by
 * a callback handed to the session sink.
 */
#include "destinations/destination.h"

#include <strings.h>

#include <algorithm>

#include "base/printable.h"
#include "destinations/command_sink.h"
#include "destinations/copies_sink.h"
#include "destinations/file_sink.h"
#include "destinations/helper_sink.h"
#include "destinations/session_pdf_sink.h"
#include "printer/forwarding_sink.h"
#include "printer/page_header.h"
#include "printer/page_range_sink.h"

namespace tk {
namespace {

// What the user wrote, for a message on the terminal.
std::string optionText(const JobOption& option) {
  // Name and value are escaped as one text, so a control character in either comes out in a form
  // such as \x1B.
  return printable(option.name + "=" + option.value);
}

std::unique_ptr<PrinterSink> makeLocalSink(const std::string& destination, DestinationKind kind,
                                           const KeptFiles& kept) {
  switch (kind) {
    case DestinationKind::kStandardOutput:
      return FileSink::standardOutput(kept);
    case DestinationKind::kCommand:
      // The bar only marks the kind and is cut off: "|cat" runs as "cat".
      return std::make_unique<CommandSink>(destination.substr(1));
    // Files and devices end up here; the caller has already taken out the kinds that the print
    // helper serves.
    default:
      return std::make_unique<FileSink>(destination, kept);
  }
}

// The destination with its copies.
std::unique_ptr<PrinterSink> makeCopyingDestination(const std::string& destination,
                                                    const PrintOptions& options,
                                                    const std::string& printHelper) {
  DestinationKind kind = destinationKind(destination);
  // A print service or printer makes the copies itself; a PDF document
  // holds them, collated.
  if (servedByPrintHelper(kind)) {
    return std::make_unique<HelperSink>(printHelper, destination, options);
  }
  auto sink = makeLocalSink(destination, kind, KeptFiles(options.dataFolders));
  // A count of one or less gets the bare sink, which keeps the rule that CopiesSink is made with
  // at least two.
  if (options.copies <= 1) return sink;
  return std::make_unique<CopiesSink>(std::move(sink), options.copies);
}

// The lines of a printed page as the program sends them to `destination`.
int pageLines(const std::string& destination, const PrintOptions& options) {
  return printedPageLines(programLaysOutHeaders(destination, options));
}

// The destination, each printout recorded in `log` with the pages that
// reach it (the pages picked, one copy) and its job, when there is one.
std::unique_ptr<PrinterSink> makeLoggedDestination(const std::string& destination,
                                                   const PrintOptions& options,
                                                   const std::string& printHelper,
                                                   PrintoutLog* log) {
  auto sink = makeCopyingDestination(destination, options, printHelper);
  if (log == nullptr) return sink;
  std::function<int()> jobId;
  std::function<std::vector<std::string>()> notes;
  std::function<std::string()> place;
  // The cast finds the helper because no CopiesSink is put around one. The pointer is taken before
  // the sink is moved; the move hands over ownership and leaves the object where it is, so the
  // functions can go on using it while the LoggedSink owns it. For other sinks the three functions
  // stay empty.
  if (auto* helper = dynamic_cast<HelperSink*>(sink.get())) {
    jobId = [helper] { return helper->jobId(); };
    notes = [helper] { return helper->notes(); };
    place = [helper] { return helper->jobPlace(); };
  }
  auto logged = std::make_unique<LoggedSink>(std::move(sink), destination, *log, std::move(jobId),
                                             std::move(notes), std::move(place));
  logged->countPagesOf(pageLines(destination, options));
  // The log sits outside the copies and sees the data go by once, so the number of copies has to
  // be told to it.
  logged->recordCopies(options.copies);
  return logged;
}

}  // namespace

std::string refusedOptions(const std::string& destination, const PrintOptions& options) {
  // The program lays out the page headers of -o prettyprint itself, for
  // every destination; every other option a text destination cannot carry.
  auto refused = std::find_if(options.jobOptions.begin(), options.jobOptions.end(),
                              [](const JobOption& job) { return job.name != "prettyprint"; });
  // Nothing but prettyprint, or no option at all, suits every kind, so the switch below starts
  // from at least one other option.
  if (refused == options.jobOptions.end()) return {};
  std::string option = "-o " + optionText(*refused);
  std::string forWhom = refused->name == "number-up"
                            ? " is for a print queue, an ipp:// printer or a PDF file"
                            : " is for a print queue or an ipp:// printer";
  const std::string shown = printable(destination);
  switch (destinationKind(destination)) {
    case DestinationKind::kQueue:
    case DestinationKind::kPrinterUri:
      return {};
    case DestinationKind::kPdf:
      // A PDF file takes some of the options, so the one found above may be fine. The loop goes
      // through them in order and names the first that is not: for media=A4 followed by
      // number-up=6, it is the second.
      for (const JobOption& job : options.jobOptions) {
        // The value is compared as text, so "02" is refused just as "6" is.
        if (job.name == "number-up" && job.value != "1" && job.value != "2" && job.value != "4") {
          return "-o " + optionText(job) + ": \"" + shown +
                 "\" is a PDF file, which takes number-up=2 or 4 (or 1)";
        }
        if (job.name != "media" && job.name != "number-up" && job.name != "prettyprint") {
          return "-o " + optionText(job) + " is for a print queue or an ipp:// printer; \"" +
                 shown +
                 "\" is a PDF file, which takes only -o media=PAPER, number-up=2 or 4 and "
                 "prettyprint";
        }
      }
      return {};
    case DestinationKind::kCommand:
      return option + forWhom + ", and \"" + shown +
             "\" is a command: give the option to the command itself, as in \"|lp -o " +
             optionText(*refused) + "\"";
    case DestinationKind::kStandardOutput:
      return option + forWhom + ", and \"-\" is standard " +
             "output: give the option to the program that reads it, as in \"| lp -o " +
             optionText(*refused) + "\"";
    case DestinationKind::kFile:
      break;
  }
  return option + forWhom + ", and \"" + shown +
         "\" is a file or device, which has no options but prettyprint (--copies works there)";
}

std::unique_ptr<PrinterSink> makeDestination(const std::string& destination,
                                             const PrintOptions& options,
                                             const std::string& printHelper, PrintoutLog* log) {
  auto sink = makeLoggedDestination(destination, options, printHelper, log);
  if (!options.title.empty()) sink = std::make_unique<TitledSink>(std::move(sink), options.title);
  // Outermost, so that copies repeat the pages picked.
  if (!options.pages.empty()) {
    // The lines per page are worked out as for the log, so picking pages and counting them rest on
    // the same page length.
    sink = std::make_unique<PageRangeSink>(
        std::move(sink), options.pages,
        printedPageLines(programLaysOutHeaders(destination, options)));
  }
  return sink;
}

std::unique_ptr<PrinterSink> makeSessionDestination(const std::string& destination,
                                                    const PrintOptions& options,
                                                    const std::string& printHelper,
                                                    PrintoutLog* log) {
  if (destinationKind(destination) != DestinationKind::kPdf) {
    return makeDestination(destination, options, printHelper, log);
  }
  // Each printout of the session is made anew by a helper of its own, whose
  // remarks (a PAPERSIZE passed over) are the printout's.
  auto printouts = std::make_shared<PrintoutLog>();
  // The callback and the notes function share the inner log, which is there even when the caller
  // passed no log for the session.
  std::unique_ptr<PrinterSink> session = std::make_unique<SessionPdfSink>(
      options, pageLines(destination, options),
      [destination, printHelper, printouts](const PrintOptions& printout) {
        // The options are those the session sink hands over for this printout, not the ones the
        // session was made with.
        return makeDestination(destination, printout, printHelper, printouts.get());
      });
  if (log == nullptr) return session;
  auto notes = [printouts] {
    // Only the latest inner entry counts: after two printouts the notes are those of the second,
    // and before the first there are none.
    return printouts->empty() ? std::vector<std::string>{} : printouts->back().notes;
  };
  auto logged = std::make_unique<LoggedSink>(std::move(session), destination, *log,
                                             std::function<int()>{}, std::move(notes));
  logged->countPagesOf(pageLines(destination, options));
  logged->recordCopies(options.copies);
  return logged;
}

std::optional<PrinterCharset> charsetFromSetting(const char* setting) {
  // The null test has to come first, as reading the first character and strcasecmp both need a
  // real string.
  if (setting == nullptr || *setting == '\0') return PrinterCharset::kAuto;
  if (strcasecmp(setting, "cp437") == 0) return PrinterCharset::kCp437;
  if (strcasecmp(setting, "utf-8") == 0 || strcasecmp(setting, "utf8") == 0) {
    return PrinterCharset::kUtf8;
  }
  return std::nullopt;
}

}  // namespace tk
