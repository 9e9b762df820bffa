#include "printhelper/cups_sink.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/signals.h"
#include "printer/helper_protocol.h"
#include "printhelper/status_pipe.h"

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

// A print service that neither takes nor answers for this long is treated as
// a printer that timed out, rather than hanging the program.
constexpr double kServiceTimeoutSeconds = 60;
constexpr int kConnectTimeoutMs = 30000;
// libcups looks up from a wait this often, so that a signal that ends the
// program is not kept waiting on a service that takes nothing.
constexpr double kWaitStepSeconds = 0.1;

bool succeeded(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

// Asked by libcups after each step of a wait with no answer; `waited` counts
// the seconds of the call under way.
int keepWaiting(http_t*, void* waited) {
  double& seconds = *static_cast<double*>(waited);
  seconds += kWaitStepSeconds;
  return endingSignal() == 0 && seconds < kServiceTimeoutSeconds;
}

void failOnEndingSignal(Location location) {
  if (int sig = endingSignal()) {
    fail(ErrorCode::kEndedBySignal, location,
         std::string("the print service was left: ended by signal ") + strsignal(sig));
  }
}

// A connection to the print service that every job goes through.
http_t* connectToService(int timeoutMs) {
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs,
                      nullptr);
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

class CupsSink final : public PrinterSink {
 public:
  CupsSink(std::string queue, PrintOptions options)
      : queue_(std::move(queue)), options_(std::move(options)) {}
  ~CupsSink() override { abandon(); }

  void open(const std::string& title) override;
  void write(const char* data, std::size_t size) override;
  void close() override;
  void abandon() noexcept override;
  bool wantsCp437() const override { return false; }

 private:
  void connect();
  void findDestination();
  void findPrinterAtUri();
  void copyDestinationInfo(const std::string& what);
  void createJob(const std::string& title);
  void startDocument(const std::string& title);
  void send(std::string_view bytes);
  // Cancels the job on a connection of its own: the job's own may be in the
  // middle of a document that the service does not take.
  void cancelJob() noexcept;
  void release() noexcept;
  std::string printerName() const {
    return isPrinterUri(queue_) ? "the printer at " + queue_
                                : "the print queue \"" + std::string(dest_->name) + "\"";
  }

  std::string queue_;
  PrintOptions options_;
  cups_dest_t* dest_ = nullptr;
  http_t* http_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int jobId_ = 0;
  bool documentOpen_ = false;
  bool writeFailed_ = false;
  // Line ends that follow the last form feed sent. The service starts a new
  // page at a line end, so these would add a blank page after every
  // printout; they go out only once something else follows them.
  std::string heldLineEnds_;
  bool afterFormFeed_ = false;
  double waited_ = 0;  // seconds the libcups call under way has waited
};

void CupsSink::open(const std::string& title) {
  release();
  waited_ = 0;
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
  http_ = connectToService(kConnectTimeoutMs);
  if (http_ == nullptr) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "the print service at " + serverName() + " is not running" + queueHint(queue_));
  }
  httpSetTimeout(http_, kWaitStepSeconds, keepWaiting, &waited_);
}

void CupsSink::findDestination() {
  std::string name = queue_;
  std::string instance;
  if (std::size_t slash = name.find('/'); slash != std::string::npos) {
    instance = name.substr(slash + 1);
    name.resize(slash);
  }
  dest_ = cupsGetNamedDest(http_, name.empty() ? nullptr : name.c_str(),
                           instance.empty() ? nullptr : instance.c_str());
  if (dest_ == nullptr) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         queue_.empty() ? "the print service has no default destination"
                        : "the print service has no queue \"" + queue_ + "\"" + queueHint(queue_));
  }
  // A stopped queue would hold the job until someone restarts it; the
  // service stops a queue when its printer reports trouble.
  const char* state = cupsGetOption("printer-state", dest_->num_options, dest_->options);
  if (state != nullptr && std::strcmp(state, "5") == 0) {
    fail(ErrorCode::kOutOfPaper, Location::kPrinterOpen,
         "the print queue \"" + std::string(dest_->name) + "\" is stopped");
  }
  copyDestinationInfo("the print queue \"" + std::string(dest_->name) + "\"");
}

void CupsSink::copyDestinationInfo(const std::string& what) {
  info_ = cupsCopyDestInfo(http_, dest_);
  if (info_ == nullptr) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         what + " does not answer: " + cupsLastErrorString());
  }
}

// Straight to the printer: no print service on this machine is asked, so
// none needs to run.
void CupsSink::findPrinterAtUri() {
  dest_ = cupsGetDestWithURI(nullptr, queue_.c_str());
  if (dest_ == nullptr) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "\"" + queue_ + "\" is not a printer address: " + cupsLastErrorString());
  }
  char resource[1024];
  http_ = cupsConnectDest(dest_, CUPS_DEST_FLAGS_DEVICE, kConnectTimeoutMs, nullptr, resource,
                          sizeof resource, nullptr, nullptr);
  if (http_ == nullptr) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "the printer at " + queue_ + " does not answer: " + cupsLastErrorString());
  }
  httpSetTimeout(http_, kWaitStepSeconds, keepWaiting, &waited_);
  copyDestinationInfo("the printer at " + queue_);
  if (!cupsCheckDestSupported(http_, dest_, info_, "document-format", CUPS_FORMAT_TEXT)) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "the printer at " + queue_ + " does not take plain text");
  }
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
  ipp_status_t status =
      cupsCreateDestJob(http_, dest_, info_, &jobId_, title.c_str(), numOptions, options);
  cupsFreeOptions(numOptions, options);
  if (!succeeded(status) || jobId_ <= 0) {
    fail(codeForStatus(status), Location::kPrinterOpen,
         printerName() + " refused the job: " + cupsLastErrorString());
  }
  sendStatus(jobLine(jobId_));
}

void CupsSink::startDocument(const std::string& title) {
  http_status_t status = cupsStartDestDocument(http_, dest_, info_, jobId_, title.c_str(),
                                               CUPS_FORMAT_TEXT, 0, nullptr, 1);
  if (status != HTTP_STATUS_CONTINUE) {
    std::string detail = cupsLastErrorString();
    // A job without a document would wait on the queue for one.
    cupsCancelDestJob(http_, dest_, jobId_);
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "the print service refused the document: " + detail);
  }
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
  if (bytes.empty()) return;
  waited_ = 0;
  if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    writeFailed_ = true;
    failOnEndingSignal(Location::kPrinterWrite);
    int err = httpError(http_);
    // A service that went away leaves no error number, and libcups then
    // reports "Success".
    std::string why = err != 0                                       ? std::strerror(err)
                      : cupsLastError() == IPP_STATUS_ERROR_INTERNAL ? "the connection was lost"
                                                                     : cupsLastErrorString();
    fail(err == ETIMEDOUT ? ErrorCode::kDeviceTimeout : ErrorCode::kDeviceIo,
         Location::kPrinterWrite, "the print service took no more output: " + why);
  }
}

void CupsSink::close() {
  if (!documentOpen_) return;
  documentOpen_ = false;
  waited_ = 0;
  ipp_status_t status = cupsFinishDestDocument(http_, dest_, info_);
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
  int err = httpError(http_);
  std::string detail = !lost      ? cupsLastErrorString()
                       : err != 0 ? std::strerror(err)
                                  : "the connection was lost";
  release();
  if (lost) {
    fail(err == ETIMEDOUT ? ErrorCode::kDeviceTimeout : ErrorCode::kDeviceIo,
         Location::kPrinterClose, "the print service did not finish the printout: " + detail);
  }
  if (!succeeded(status)) {
    fail(codeForStatus(status), Location::kPrinterClose,
         "the print service did not finish the printout: " + detail);
  }
}

void CupsSink::abandon() noexcept {
  if (documentOpen_ && endingSignal() != 0) {
    // The program is ending: a job cut short is cancelled, never left open
    // waiting for the rest of its document.
    cancelJob();
  } else if (documentOpen_ && !writeFailed_) {
    // Finishing the document keeps what was sent. After a refused write the
    // connection is unusable and finishing would only wait for it.
    waited_ = 0;
    cupsFinishDestDocument(http_, dest_, info_);
  }
  documentOpen_ = false;
  release();
}

void CupsSink::cancelJob() noexcept {
  if (jobId_ <= 0 || http_ == nullptr) return;
  // To the same service, on a connection of its own. The request goes out
  // whole and at once, and its answer is not waited for: the service acts
  // on it when it reads it. (cupsCancelDestJob and cupsDoRequest would wait
  // for answers first.)
  http_t* http = connectToService(static_cast<int>(kWaitStepSeconds * 1000));
  if (http == nullptr) return;
  double waited = 0;
  httpSetTimeout(http, kWaitStepSeconds, keepWaiting, &waited);
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
  char resource[1024] = "/jobs/";
  if (uri != nullptr) {
    char scheme[32], user[256], hostname[256];
    int uriPort = 0;
    httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, hostname,
                    sizeof hostname, &uriPort, resource, sizeof resource);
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
  heldLineEnds_.clear();
  afterFormFeed_ = false;
}

}  // namespace

std::unique_ptr<PrinterSink> makeCupsSink(std::string destination, PrintOptions options) {
  return std::make_unique<CupsSink>(std::move(destination), std::move(options));
}

}  // namespace tk
