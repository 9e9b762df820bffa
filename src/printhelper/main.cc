// thornkeeper-print: the print helper. Prints one printout to a print queue,
// a network printer or a PDF file, for the program that started it: the
// job on its command line (printer/helper_protocol.h), the printout's bytes
// on standard input, what happens on the status pipe. It is the only
// program that links the print service's library, cairo, fontconfig and
// libpaper: they may block or loop, and here only this process waits.
// docs/print-helper.md describes the whole exchange.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/printable.h"
#include "base/signals.h"
#include "printer/blocking_sink.h"
#include "printer/destination_kind.h"
#include "printer/helper_protocol.h"
#include "printer/printer_sink.h"
#include "printhelper/cups_sink.h"
#include "printhelper/pdf_sink.h"
#include "printhelper/status_pipe.h"
#include "printhelper/watchdog.h"

namespace tk {
namespace {

constexpr std::size_t kPieceSize = 128 * 1024;

void failOnEndingSignal(Location location) {
  if (int sig = endingSignal()) {
    fail(ErrorCode::kEndedBySignal, location, std::string("ended by signal ") + strsignal(sig));
  }
}

// The next piece of the printout; 0 at its end. Waits with signals seen.
std::size_t readPiece(char* buffer) {
  while (true) {
    failOnEndingSignal(Location::kPrinterWrite);
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      fail(errorCodeFromErrno(errno), Location::kPrinterWrite, std::strerror(errno));
    }
    if (fds[1].revents & POLLIN) drainSignalWake();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t got = ::read(STDIN_FILENO, buffer, kPieceSize);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR && errno != EAGAIN) {
      fail(ErrorCode::kDeviceIo, Location::kPrinterWrite,
           std::string("the printout could not be read: ") + std::strerror(errno));
    }
  }
}

std::unique_ptr<PrinterSink> sinkFor(const HelperJob& job) {
  if (destinationKind(job.destination) == DestinationKind::kPdf) {
    return std::make_unique<PdfSink>(job.destination, job.options);
  }
  return makeCupsSink(job.destination, job.options);
}

int print(const HelperJob& job) {
  std::unique_ptr<PrinterSink> sink = sinkFor(job);
  try {
    blockingOpen(*sink, job.title, job.widestLine);
    sendStatus(readyLine());
    auto buffer = std::make_unique<char[]>(kPieceSize);
    while (std::size_t got = readPiece(buffer.get())) {
      blockingWrite(*sink, buffer.get(), got);
      failOnEndingSignal(Location::kPrinterWrite);
    }
    blockingClose(*sink);
    sendStatus(doneLine());
    return 0;
  } catch (const Failure& failure) {
    // Cleared up first: the failure is the last word, and the helper ends
    // right after it.
    sink->abandon();
    sendStatus(failLine(failure.code, failure.location, failure.detail));
    // For whoever reads the helper's standard error: a trace, or a run by hand.
    std::fprintf(stderr, "thornkeeper-print: %s (error %d at location %d)\n",
                 shownText(failure.detail).c_str(), static_cast<int>(failure.code),
                 static_cast<int>(failure.location));
    if (int sig = endingSignal()) return 128 + sig;
    return 1;
  }
}

// The helper's arguments as one line of the trace, shown as messages show
// text from outside.
std::string argumentLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    line += " '";
    line += shownText(argv[i]);
    line += "'";
  }
  return line;
}

}  // namespace
}  // namespace tk

int main(int argc, char** argv) {
  // The helper never outlives the program that started it: the system
  // sends SIGTERM at the parent's death from here on, and a parent that
  // died before is seen by its process id, whatever process adopted the
  // helper (process 1, a subreaper, or the program itself being process 1).
  pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::string error;
  std::optional<tk::HelperJob> job =
      tk::parseHelperArguments(std::vector<std::string>(argv + 1, argv + argc), error);
  // Once the data folders are known: a trace never goes into a sheet or an
  // instruction file.
  if (const char* trace = std::getenv(tk::kTraceVariable); trace != nullptr && *trace != '\0') {
    tk::KeptFiles kept = job ? tk::KeptFiles(job->options.dataFolders) : tk::KeptFiles();
    if (std::string why = tk::startTrace(trace, tk::argumentLine(argc, argv), kept); !why.empty()) {
      std::fprintf(stderr, "thornkeeper-print: %s=%s cannot be written: %s\n", tk::kTraceVariable,
                   tk::printable(trace).c_str(), why.c_str());
    }
  }
  if (!job) {
    std::fprintf(stderr,
                 "thornkeeper-print: %s\nIt is started by thornkeeper, which prints through it; "
                 "see docs/print-helper.md.\n",
                 error.c_str());
    return 2;
  }
  if (job->parentPid > 0) parent = job->parentPid;
  if (::getppid() != parent) {
    std::fprintf(stderr, "thornkeeper-print: the program that started it (process %d) has ended\n",
                 static_cast<int>(parent));
    return 1;
  }
  tk::installSignalHandlers();
  tk::startWatchdog();
  tk::setStatusPipe(job->statusFd);
  tk::sendStatus(tk::helloLine());
  int status = tk::print(*job);
  // Everything is done or given up by now, and said: the libraries' own
  // clean-up at exit would only keep the program waiting for the end.
  std::fflush(nullptr);
  ::_exit(status);
}
