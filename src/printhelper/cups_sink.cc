#include "printhelper/cups_sink.h"

#include <cups/cups.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/printable.h"
#include "base/signals.h"
#include "printer/helper_protocol.h"
#include "printhelper/connect_cause.h"
#include "printhelper/status_pipe.h"
#include "printhelper/waiting_sink.h"
#include "printhelper/watchdog.h"

namespace tk {
namespace {

// The service lays the text out itself. At 12 characters and 6 lines per
// inch inside half-inch margins, A4 holds 87 columns and 64 lines and Letter
// 90 columns and 60 lines: a sheet line of 80 characters after its
// three-blank margin never wraps, and a page of 55 lines, with the line end
// that follows its form feed, always fits, so only form feeds break pages.
constexpr std::pair<const char*, const char*> kTextLayout[] = {
    {"cpi", "12"},      {"lpi", "6"},          {"page-left", "36"}, {"page-right", "36"},
    {"page-top", "36"}, {"page-bottom", "36"}, {"wrap", "true"},    {"prettyprint", "false"},
};

// No answer for this long to a connection or a request ends the printout
// (error 24). A printer that takes the document slowly is no such case: it
// is waited for as long as it takes something now and then.
constexpr int kAnswerSeconds = kHelperTimings.answer / 1000;
constexpr int kConnectTimeoutMs = kHelperTimings.answer;
// The watchdog's bound on a whole request, a little past the one above, for
// a reply that keeps coming.
constexpr int kRequestSeconds = kHelperTimings.request / 1000;
// libcups looks up from a wait this often, so that a signal is seen soon.
constexpr double kWaitStepSeconds = kHelperTimings.waitStep / 1000.0;
// While it waits, the helper says so this often: the program knows it is
// alive, and in batch mode tells the user what it waits for.
constexpr double kWaitNoteSeconds = kHelperTimings.waitNote / 1000.0;
// The document goes to the printer in pieces of this size, so that each
// call's wait measures one piece.
constexpr std::size_t kSendPiece = 64 * 1024;

// libcups follows no redirect: it asks again, on a new connection, for as
// long as a printer redirects. A request of the helper's own sees a
// redirect first, and follows this many to tell a loop from a printer that
// has moved.
constexpr int kMostRedirects = 5;

bool succeeded(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

bool isRedirect(http_status_t status) {
  return status >= HTTP_STATUS_MULTIPLE_CHOICES && status < HTTP_STATUS_BAD_REQUEST;
}

// The HTTP status of one request for the printer's state at `uri`, on
// `http`, and the address a redirect names; `stopped` is set for a printer
// that says it is stopped. Asked once: no retry.
http_status_t askPrinter(http_t* http, const std::string& uri, const char* resource,
                         std::string& location, bool& stopped) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-state");
  http_status_t status = cupsSendRequest(http, request, resource, ippLength(request));
  if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK) {
    ipp_t* response = cupsGetResponse(http, resource);
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    stopped = state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    ippDelete(response);
    status = httpGetStatus(http);
  }
  ippDelete(request);
  const char* named = httpGetField(http, HTTP_FIELD_LOCATION);
  location = named != nullptr ? named : "";
  return status;
}

// What a wait inside libcups is for, and how long it has waited.
struct Wait {
  std::string printer;  // "the printer at ipp://..."
  std::string what;     // "the printer at ipp://... to create the job"
  std::string said;     // what the program was last told is waited for
  double waited = 0;
  double sinceNote = 0;
  int unsent = -1;  // bytes the connection had not yet delivered at the last look
  bool timedOut = false;
};

// Asked by libcups after each step of a wait with no answer. A connection
// that has delivered bytes since the last step is a printer taking the
// document slowly: its wait starts anew.
int keepWaiting(http_t* http, void* data) {
  Wait& wait = *static_cast<Wait*>(data);
  int unsent = 0;
  if (::ioctl(httpGetFd(http), SIOCOUTQ, &unsent) != 0) unsent = 0;
  if (unsent != wait.unsent) {
    if (wait.unsent >= 0 && unsent < wait.unsent) {
      wait.waited = 0;
      stillGoing();
    }
    wait.unsent = unsent;
  }
  wait.waited += kWaitStepSeconds;
  wait.sinceNote += kWaitStepSeconds;
  if (wait.sinceNote >= kWaitNoteSeconds) {
    wait.sinceNote = 0;
    // What is on its way to the printer is what it is waited for, whatever
    // the request.
    wait.said = unsent > 0 ? wait.printer + " to take the printout" : wait.what;
    sendStatus(waitLine(wait.said));
  }
  if (endingSignal() != 0) return 0;
  if (wait.waited < kAnswerSeconds) return 1;
  wait.timedOut = true;
  return 0;
}

void failOnEndingSignal(Location location) {
  if (int sig = endingSignal()) {
    fail(ErrorCode::kEndedBySignal, location,
         std::string("the print service was left: ended by signal ") + strsignal(sig));
  }
}

std::string serverName() {
  std::string name = cupsServer();
  if (!name.empty() && name[0] != '/') {
    name += ':';
    name += std::to_string(ippPort());
  }
  return name;
}

ErrorCode codeForStatus(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ? ErrorCode::kOutOfPaper
                                                       : ErrorCode::kDeviceFault;
}

bool isPrinterUri(const std::string& destination) {
  return destinationKind(destination) == DestinationKind::kPrinterUri;
}

// A bare name is always taken as a queue, so one meant as a file gets a hint.
std::string queueHint(const std::string& queue) {
  if (queue.empty()) return {};
  return " (a name without / or . in front is a print queue; for a file, write ./" + queue + ")";
}

// With no print service to ask, only a name that looks like a file's
// (printout.txt) gets the hint: "office" is a queue.
std::string fileNameHint(const std::string& queue) {
  return queue.find('.') == std::string::npos ? std::string() : queueHint(queue);
}

// The parts of a printer's address; an empty host when it is none.
struct UriParts {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string resource;
};

UriParts partsOf(const std::string& uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return {};
  }
  return {scheme, host, port, resource};
}

// The host and port of a printer's address.
std::pair<std::string, int> hostOf(const std::string& uri) {
  UriParts parts = partsOf(uri);
  return {parts.host, parts.port};
}

// What follows "the printer at ..." when it took no connection and its
// wait had not run out.
std::string whyNotConnected(const std::string& host, int port) {
  std::string words = connectFailureWords(host, connectCause(host, port));
  return words.empty() ? "did not take the connection" : words;
}

// The variable that names the default destination, as the print service
// reads them: LPDEST first, then PRINTER unless it is the generic "lp".
std::pair<const char*, std::string> destinationVariable() {
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    if (std::strcmp(variable, "PRINTER") == 0 && std::strcmp(value, "lp") == 0) continue;
    return {variable, value};
  }
  return {nullptr, ""};
}

// libcups may give back a connection whose attempt ran out of time, to try
// again at the first request.
bool connected(http_t* http) {
  struct sockaddr_storage peer {};
  socklen_t size = sizeof peer;
  int fd = http != nullptr ? httpGetFd(http) : -1;
  return fd >= 0 && ::getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &size) == 0;
}

// libcups' last words, unless they say nothing: it reports "Success" or an
// error of an earlier call when a connection merely went away.
std::string lastCause(http_t* http) {
  int err = http != nullptr ? httpError(http) : 0;
  if (err != 0 && err != EINVAL) return std::strerror(err);
  if (http != nullptr && httpGetStatus(http) >= HTTP_STATUS_BAD_REQUEST) {
    return std::string("it answered \"") + httpStatus(httpGetStatus(http)) + "\"";
  }
  std::string said = cupsLastErrorString() != nullptr ? cupsLastErrorString() : "";
  if (cupsLastError() == IPP_STATUS_OK || cupsLastError() == IPP_STATUS_ERROR_INTERNAL ||
      said.empty() || said == "Success" || said == std::strerror(ENOENT)) {
    return err == EINVAL ? "its answer was not one a printer gives" : "the connection was lost";
  }
  return said;
}

class CupsSink final : public WaitingSink {
 public:
  CupsSink(std::string queue, PrintOptions options)
      : queue_(std::move(queue)), options_(std::move(options)) {}
  ~CupsSink() override { abandon(); }

  void abandon() noexcept override;
  SinkTraits traits() const override { return {}; }

 private:
  // Each returns once the print service has answered it.
  void open(const std::string& title, int widestLine) override;
  void write(const char* data, std::size_t size) override;
  void close() override;
  void connect();
  void findDestination();
  void findPrinterAtUri();
  void copyDestinationInfo();
  // Refuses a printer that redirects, which libcups would ask again for
  // ever; follows the redirects to say where they lead.
  void refuseRedirects(const char* resource);
  void createJob(const std::string& title);
  void startDocument(const std::string& title);
  void send(std::string_view bytes);
  // Before a call that waits for `printer` (`step` says for what): the
  // wait is told to the program and watched.
  void beginWait(const std::string& printer, const std::string& step, Location location,
                 bool bounded = true);
  void endWait() { stopWatching(); }
  // A call that waited and failed: error 24 when nothing answered in time.
  [[noreturn]] void failWait(Location location, ErrorCode code, const std::string& what);
  // Asks for the job's state once its document is in: a job the printer
  // or service has ended (cancelled, aborted) prints nothing, however well
  // its document went.
  void checkJobState();
  // Cancels the job on a connection of its own: the job's own may be in the
  // middle of a document that the service does not take.
  void cancelJob() noexcept;
  void release() noexcept;
  // That the job waits at the stopped queue or printer until it is started.
  std::string stoppedNote() const;
  std::string printerName() const {
    if (isPrinterUri(queue_)) return "the printer at " + withoutPasswords(queue_);
    if (dest_ != nullptr) return "the print queue \"" + std::string(dest_->name) + "\"";
    return "the print service at " + serverName();
  }

  std::string queue_;
  PrintOptions options_;
  cups_dest_t* dest_ = nullptr;
  http_t* http_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int jobId_ = 0;
  bool documentOpen_ = false;
  bool writeFailed_ = false;
  bool stopped_ = false;  // the queue is stopped: the job waits there
  // Line ends that follow the last form feed sent. The service starts a new
  // page at a line end, so these would add a blank page after every
  // printout; they go out only once something else follows them.
  std::string heldLineEnds_;
  bool afterFormFeed_ = false;
  Wait wait_;
  std::string step_;  // what the wait under way asked for
};

void CupsSink::beginWait(const std::string& printer, const std::string& step, Location location,
                         bool bounded) {
  wait_.printer = printer;
  wait_.what = printer + " to " + step;
  wait_.waited = 0;
  wait_.sinceNote = 0;
  wait_.unsent = -1;
  wait_.timedOut = false;
  step_ = step;
  // Said once for each new thing waited for: the document's pieces do not
  // each wake the program.
  if (wait_.what != wait_.said) sendStatus(waitLine(wait_.what));
  wait_.said = wait_.what;
  watchCall(
      bounded ? kRequestSeconds : 0,
      failLine(ErrorCode::kDeviceTimeout, location,
               printer + " did not answer in " + std::to_string(kAnswerSeconds) +
                   " s (waiting for it to " + step + ")"),
      failLine(ErrorCode::kDeviceFault, location,
               printer + " sent a reply without end (waiting for it to " + step + "): cut after " +
                   std::to_string(kCallProcessorMs / 1000) + " s of reading"));
}

void CupsSink::failWait(Location location, ErrorCode code, const std::string& what) {
  endWait();
  failOnEndingSignal(location);
  if (wait_.timedOut || httpError(http_) == ETIMEDOUT) {
    fail(ErrorCode::kDeviceTimeout, location,
         printerName() + " did not answer in " + std::to_string(kAnswerSeconds) +
             " s (waiting for it to " + step_ + ")");
  }
  fail(code, location, what + ": " + lastCause(http_));
}

void CupsSink::open(const std::string& title, int /*widestLine*/) {
  release();
  try {
    // A signal between the steps is seen before the next one waits.
    if (isPrinterUri(queue_)) {
      findPrinterAtUri();
    } else {
      connect();
      failOnEndingSignal(Location::kPrinterOpen);
      findDestination();
    }
    failOnEndingSignal(Location::kPrinterOpen);
    createJob(title);
    failOnEndingSignal(Location::kPrinterOpen);
    startDocument(title);
  } catch (...) {
    endWait();
    if (endingSignal() != 0) cancelJob();
    release();
    failOnEndingSignal(Location::kPrinterOpen);
    throw;
  }
}

// The connection goes to the print service itself, never straight to a
// queue's device, and tells a service that is not running from a missing
// queue, which the destination lookup alone reports alike.
void CupsSink::connect() {
  beginWait("the print service at " + serverName(), "take a connection", Location::kPrinterOpen);
  errno = 0;
  http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       kConnectTimeoutMs, cancelFlag());
  endWait();
  failOnEndingSignal(Location::kPrinterOpen);
  if (http_ == nullptr) {
    if (errno == ETIMEDOUT) {
      fail(ErrorCode::kDeviceTimeout, Location::kPrinterOpen,
           "the print service at " + serverName() + " did not answer in " +
               std::to_string(kAnswerSeconds) + " s (waiting for it to take a connection)");
    }
    // A refusal, or a socket file with nothing behind it, is a service that
    // is not running; a name that does not resolve is not.
    std::string server = cupsServer();
    ConnectCause cause;
    if (!server.empty() && server[0] != '/') cause = connectCause(server, ippPort());
    failOnEndingSignal(Location::kPrinterOpen);
    std::string words =
        cause.failure == ConnectFailure::kRefused ? "" : connectFailureWords(server, cause);
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "the print service at " + serverName() + " " + (words.empty() ? "is not running" : words) +
             fileNameHint(queue_));
  }
  httpSetTimeout(http_, kWaitStepSeconds, keepWaiting, &wait_);
}

void CupsSink::findDestination() {
  std::string name = queue_;
  std::string instance;
  if (std::size_t slash = name.find('/'); slash != std::string::npos) {
    instance = name.substr(slash + 1);
    name.resize(slash);
  }
  beginWait("the print service at " + serverName(),
            queue_.empty() ? "name its default destination" : "look up the queue",
            Location::kPrinterOpen);
  dest_ = cupsGetNamedDest(http_, name.empty() ? nullptr : name.c_str(),
                           instance.empty() ? nullptr : instance.c_str());
  endWait();
  failOnEndingSignal(Location::kPrinterOpen);
  if (dest_ == nullptr) {
    if (wait_.timedOut) failWait(Location::kPrinterOpen, ErrorCode::kDeviceTimeout, "");
    if (auto [variable, named] = destinationVariable(); queue_.empty() && variable != nullptr) {
      fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
           "the print queue \"" + named + "\" that " + variable +
               " names does not exist at the print service");
    }
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         queue_.empty() ? "the print service has no default destination"
                        : "the print service has no queue \"" + queue_ + "\"" + queueHint(queue_));
  }
  // A stopped queue that accepts jobs holds the job until it is started
  // again, as it does lp's; one that refuses jobs refuses it at its creation.
  const char* state = cupsGetOption("printer-state", dest_->num_options, dest_->options);
  stopped_ = state != nullptr && std::strcmp(state, "5") == 0;
  copyDestinationInfo();
}

void CupsSink::copyDestinationInfo() {
  beginWait(printerName(), "tell its attributes", Location::kPrinterOpen);
  info_ = cupsCopyDestInfo(http_, dest_);
  if (info_ == nullptr) {
    failWait(Location::kPrinterOpen, ErrorCode::kDeviceFault,
             printerName() + " did not tell its attributes");
  }
  endWait();
}

// Straight to the printer: no print service on this machine is asked, so
// none needs to run.
void CupsSink::findPrinterAtUri() {
  dest_ = cupsGetDestWithURI(nullptr, queue_.c_str());
  if (dest_ == nullptr) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "\"" + withoutPasswords(queue_) + "\" is not a printer address");
  }
  char resource[1024];
  beginWait(printerName(), "take a connection", Location::kPrinterOpen);
  errno = 0;
  auto asked = std::chrono::steady_clock::now();
  http_ = cupsConnectDest(dest_, CUPS_DEST_FLAGS_DEVICE, kConnectTimeoutMs, cancelFlag(), resource,
                          sizeof resource, nullptr, nullptr);
  int err = errno;  // ETIMEDOUT only when its own wait ran out
  endWait();
  failOnEndingSignal(Location::kPrinterOpen);
  bool ranOut = std::chrono::steady_clock::now() - asked >=
                std::chrono::milliseconds(kConnectTimeoutMs - 500);
  if (http_ != nullptr && !connected(http_)) {
    httpClose(http_);
    http_ = nullptr;
  }
  if (http_ == nullptr) {
    if (ranOut || err == ETIMEDOUT) {
      fail(ErrorCode::kDeviceTimeout, Location::kPrinterOpen,
           printerName() + " did not answer in " + std::to_string(kAnswerSeconds) +
               " s (waiting for it to take a connection)");
    }
    auto [host, port] = hostOf(queue_);
    std::string why = whyNotConnected(host, port);
    failOnEndingSignal(Location::kPrinterOpen);
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen, printerName() + " " + why);
  }
  httpSetTimeout(http_, kWaitStepSeconds, keepWaiting, &wait_);
  refuseRedirects(resource);
  copyDestinationInfo();
  if (!cupsCheckDestSupported(http_, dest_, info_, "document-format", CUPS_FORMAT_TEXT)) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         printerName() + " does not take plain text");
  }
}

void CupsSink::refuseRedirects(const char* resource) {
  std::string uri = queue_;
  std::string location;
  beginWait(printerName(), "tell its attributes", Location::kPrinterOpen);
  // A stopped printer takes the job and holds it, as a stopped queue does.
  http_status_t status = askPrinter(http_, uri, resource, location, stopped_);
  endWait();
  failOnEndingSignal(Location::kPrinterOpen);
  if (wait_.timedOut) failWait(Location::kPrinterOpen, ErrorCode::kDeviceTimeout, "");
  // Anything else is for the requests that follow to find.
  if (!isRedirect(status)) return;
  for (int redirects = 1; isRedirect(status); ++redirects) {
    if (location.empty()) {
      fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
           printerName() + " answered with a redirect that names no address");
    }
    if (redirects > kMostRedirects) {
      fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
           printerName() + " redirected too many times (" + std::to_string(kMostRedirects) +
               " redirects, the last to " + location + ")");
    }
    uri = location;
    UriParts parts = partsOf(uri);
    bool secure = parts.scheme == "ipps" || parts.scheme == "https";
    beginWait(printerName(), "tell its attributes", Location::kPrinterOpen);
    http_t* next =
        parts.host.empty()
            ? nullptr
            : httpConnect2(parts.host.c_str(), parts.port, nullptr, AF_UNSPEC,
                           secure ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1,
                           kConnectTimeoutMs, cancelFlag());
    status = HTTP_STATUS_ERROR;
    if (next != nullptr) {
      httpSetTimeout(next, kWaitStepSeconds, keepWaiting, &wait_);
      bool stopped = false;
      status = askPrinter(next, uri, parts.resource.c_str(), location, stopped);
      httpClose(next);
    }
    endWait();
    failOnEndingSignal(Location::kPrinterOpen);
    if (wait_.timedOut) failWait(Location::kPrinterOpen, ErrorCode::kDeviceTimeout, "");
  }
  fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
       printerName() + " sends its printouts to " + uri +
           " (a redirect, which printing does not follow): give that address as the printer");
}

void CupsSink::createJob(const std::string& title) {
  int numOptions = 0;
  cups_option_t* options = nullptr;
  for (const auto& [name, value] : kTextLayout) {
    numOptions = cupsAddOption(name, value, numOptions, &options);
  }
  for (const JobOption& option : options_.jobOptions) {
    numOptions = cupsAddOption(option.name.c_str(), option.value.c_str(), numOptions, &options);
  }
  if (options_.copies > 1) {
    numOptions = cupsAddIntegerOption("copies", options_.copies, numOptions, &options);
  }
  beginWait(printerName(), "create the job", Location::kPrinterOpen);
  ipp_status_t status =
      cupsCreateDestJob(http_, dest_, info_, &jobId_, title.c_str(), numOptions, options);
  cupsFreeOptions(numOptions, options);
  if (!succeeded(status) || jobId_ <= 0) {
    failWait(Location::kPrinterOpen, codeForStatus(status), printerName() + " refused the job");
  }
  endWait();
  // As the job is known there: the queue's name, or the printer's address.
  sendStatus(jobLine(jobId_, isPrinterUri(queue_) ? queue_ : std::string(dest_->name)));
}

void CupsSink::startDocument(const std::string& title) {
  beginWait(printerName(), "take the document", Location::kPrinterOpen);
  http_status_t status = cupsStartDestDocument(http_, dest_, info_, jobId_, title.c_str(),
                                               CUPS_FORMAT_TEXT, 0, nullptr, 1);
  if (status != HTTP_STATUS_CONTINUE) {
    if (wait_.timedOut) failWait(Location::kPrinterOpen, ErrorCode::kDeviceTimeout, "");
    endWait();
    std::string detail = lastCause(http_);
    // A job without a document would wait on the queue for one.
    cupsCancelDestJob(http_, dest_, jobId_);
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         printerName() + " refused the document: " + detail);
  }
  endWait();
  documentOpen_ = true;
}

void CupsSink::write(const char* data, std::size_t size) {
  if (!documentOpen_) {
    fail(ErrorCode::kInternal, Location::kPrinterWrite, "no printout is open");
  }
  std::string_view bytes(data, size);
  std::size_t last = bytes.find_last_not_of("\r\n");
  if (last == std::string_view::npos && afterFormFeed_) {
    heldLineEnds_.append(bytes);
    return;
  }
  send(heldLineEnds_);
  heldLineEnds_.clear();
  afterFormFeed_ = last != std::string_view::npos && bytes[last] == '\f';
  if (afterFormFeed_) {
    send(bytes.substr(0, last + 1));
    heldLineEnds_ = bytes.substr(last + 1);
  } else {
    send(bytes);
  }
}

void CupsSink::send(std::string_view bytes) {
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kSendPiece);
    bytes.remove_prefix(piece.size());
    // However slowly the printer takes it, the document is waited for.
    beginWait(printerName(), "take the printout", Location::kPrinterWrite, false);
    if (cupsWriteRequestData(http_, piece.data(), piece.size()) != HTTP_STATUS_CONTINUE) {
      writeFailed_ = true;
      failWait(Location::kPrinterWrite,
               httpError(http_) == ETIMEDOUT ? ErrorCode::kDeviceTimeout : ErrorCode::kDeviceIo,
               printerName() + " took no more of the printout");
    }
    endWait();
  }
}

void CupsSink::close() {
  if (!documentOpen_) return;
  documentOpen_ = false;
  beginWait(printerName(), "confirm the printout", Location::kPrinterClose);
  ipp_status_t status = cupsFinishDestDocument(http_, dest_, info_);
  endWait();
  // When no answer comes at all, libcups keeps the status of the request
  // before, which succeeded: only the connection tells that the service went
  // away before it had the whole printout.
  bool lost = httpGetStatus(http_) == HTTP_STATUS_ERROR;
  if (endingSignal() != 0 && (lost || !succeeded(status))) {
    // Left unfinished for the signal: the job is cancelled, not left open.
    cancelJob();
    release();
    failOnEndingSignal(Location::kPrinterClose);
  }
  if (wait_.timedOut || (lost && httpError(http_) == ETIMEDOUT)) {
    wait_.timedOut = true;
    failWait(Location::kPrinterClose, ErrorCode::kDeviceTimeout, "");
  }
  if (lost || !succeeded(status)) {
    std::string detail = printerName() + " did not finish the printout: " + lastCause(http_);
    release();
    fail(lost ? ErrorCode::kDeviceIo : codeForStatus(status), Location::kPrinterClose, detail);
  }
  checkJobState();
  if (stopped_) {
    std::string note = stoppedNote();
    sendStatus(noteLine(note));
    std::fprintf(stderr, "thornkeeper-print: %s\n", shownText(note).c_str());
  }
  release();
}

std::string CupsSink::stoppedNote() const {
  std::string number = std::to_string(jobId_);
  if (!isPrinterUri(queue_)) {
    // Named as lp names the job, with the command that starts the queue.
    std::string queue = dest_->name;
    return "the job " + queue + "-" + number + " waits at " + printerName() +
           ", which is stopped, until the queue is started again (cupsenable " + queue + ")";
  }
  // A print service's queue, at /printers/NAME of its address, is started
  // by its name at that service.
  std::string note = "the job " + number + " waits at " + printerName() +
                     ", which is stopped, until the printer is started again";
  UriParts parts = partsOf(queue_);
  std::string_view queues = "/printers/";
  if (parts.resource.starts_with(queues) && parts.resource.size() > queues.size() &&
      parts.resource.find('/', queues.size()) == std::string::npos) {
    note += " (cupsenable -h " + parts.host + ":" + std::to_string(parts.port) + " " +
            parts.resource.substr(queues.size()) + ")";
  }
  return note;
}

void CupsSink::checkJobState() {
  const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
  if (uri == nullptr || jobId_ <= 0) return;
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return;
  }
  static const char* const kWanted[] = {"job-state", "job-state-reasons"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kWanted);
  beginWait(printerName(), "tell the job's state", Location::kPrinterClose);
  ipp_t* response = cupsDoRequest(http_, request, resource);
  endWait();
  failOnEndingSignal(Location::kPrinterClose);
  // A printer that cannot tell has taken the document all the same.
  ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
  int value = state != nullptr ? ippGetInteger(state, 0) : 0;
  std::string reasons;
  ipp_attribute_t* why = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
  for (int i = 0; why != nullptr && i < ippGetCount(why); ++i) {
    const char* reason = ippGetString(why, i, nullptr);
    if (reason == nullptr || std::strcmp(reason, "none") == 0) continue;
    reasons += reasons.empty() ? " (" : ", ";
    reasons += reason;
  }
  if (!reasons.empty()) reasons += ")";
  ippDelete(response);
  if (value == IPP_JSTATE_CANCELED) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterClose,
         "the job " + std::to_string(jobId_) + " was cancelled at " + printerName() +
             " while its document arrived, and prints nothing");
  }
  if (value == IPP_JSTATE_ABORTED) {
    // Only here do the reasons say more than the state.
    fail(ErrorCode::kDeviceFault, Location::kPrinterClose,
         "the job " + std::to_string(jobId_) + " was aborted at " + printerName() +
             " while its document arrived, and prints nothing" + reasons);
  }
}

void CupsSink::abandon() noexcept {
  endWait();
  if (documentOpen_ && endingSignal() != 0) {
    // The program is ending: a job cut short is cancelled, never left open
    // waiting for the rest of its document.
    cancelJob();
  } else if (documentOpen_ && !writeFailed_) {
    // Finishing the document keeps what was sent. After a refused write the
    // connection is unusable and finishing would only wait for it.
    beginWait(printerName(), "confirm the printout", Location::kPrinterClose);
    cupsFinishDestDocument(http_, dest_, info_);
    endWait();
  }
  documentOpen_ = false;
  release();
}

void CupsSink::cancelJob() noexcept {
  if (jobId_ <= 0 || http_ == nullptr) return;
  // To the same place, on a connection of its own. The request goes out
  // whole and at once, and its answer is not waited for: the service acts
  // on it when it reads it. (cupsCancelDestJob and cupsDoRequest would wait
  // for answers first.)
  http_t* http = nullptr;
  const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
  char scheme[32], user[256], hostname[256], resource[1024] = "/jobs/";
  int uriPort = 0;
  if (uri != nullptr) {
    httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, hostname,
                    sizeof hostname, &uriPort, resource, sizeof resource);
  }
  int quick = static_cast<int>(kWaitStepSeconds * 1000);
  if (isPrinterUri(queue_) && uri != nullptr) {
    http = httpConnect2(
        hostname, uriPort, nullptr, AF_UNSPEC,
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1,
        quick, nullptr);
  } else {
    http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, quick,
                        nullptr);
  }
  if (http == nullptr) return;
  Wait wait;
  wait.what = printerName() + " to cancel the job";
  wait.waited = kAnswerSeconds - kWaitStepSeconds * 2;  // a few steps, no more
  httpSetTimeout(http, kWaitStepSeconds, keepWaiting, &wait);
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  if (uri != nullptr) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
  } else {
    std::string jobUri = "ipp://localhost/jobs/" + std::to_string(jobId_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri.c_str());
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(request));
  if (httpPost(http, resource) == 0) {
    ipp_state_t state;
    while ((state = ippWrite(http, request)) != IPP_STATE_DATA && state != IPP_STATE_ERROR) {
    }
    httpFlushWrite(http);
  }
  ippDelete(request);
  httpClose(http);
}

void CupsSink::release() noexcept {
  if (info_ != nullptr) cupsFreeDestInfo(info_);
  if (http_ != nullptr) httpClose(http_);
  if (dest_ != nullptr) cupsFreeDests(1, dest_);
  info_ = nullptr;
  http_ = nullptr;
  dest_ = nullptr;
  jobId_ = 0;
  documentOpen_ = false;
  writeFailed_ = false;
  stopped_ = false;
  heldLineEnds_.clear();
  afterFormFeed_ = false;
}

}  // namespace

std::unique_ptr<PrinterSink> makeCupsSink(std::string destination, PrintOptions options) {
  return std::make_unique<CupsSink>(std::move(destination), std::move(options));
}

}  // namespace tk
