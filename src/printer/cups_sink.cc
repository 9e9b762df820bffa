#include "printer/cups_sink.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/failure.h"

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

bool succeeded(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

int giveUpOnTimeout(http_t*, void*) { return 0; }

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
};

void CupsSink::open(const std::string& title) {
  release();
  try {
    if (isPrinterUri(queue_)) {
      findPrinterAtUri();
    } else {
      connect();
      findDestination();
    }
    createJob(title);
    startDocument(title);
  } catch (...) {
    release();
    throw;
  }
}

// The connection goes to the print service itself, never straight to a
// queue's device, and tells a service that is not running from a missing
// queue, which the destination lookup alone reports alike.
void CupsSink::connect() {
  http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       kConnectTimeoutMs, nullptr);
  if (http_ == nullptr) {
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         "the print service at " + serverName() + " is not running" + queueHint(queue_));
  }
  httpSetTimeout(http_, kServiceTimeoutSeconds, giveUpOnTimeout, nullptr);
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
  httpSetTimeout(http_, kServiceTimeoutSeconds, giveUpOnTimeout, nullptr);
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
  if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    writeFailed_ = true;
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
  ipp_status_t status = cupsFinishDestDocument(http_, dest_, info_);
  // When no answer comes at all, libcups keeps the status of the request
  // before, which succeeded: only the connection tells that the service went
  // away before it had the whole printout.
  bool lost = httpGetStatus(http_) == HTTP_STATUS_ERROR;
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
  // Finishing the document keeps what was sent. After a refused write the
  // connection is unusable and finishing would only wait for it.
  if (documentOpen_ && !writeFailed_) cupsFinishDestDocument(http_, dest_, info_);
  documentOpen_ = false;
  release();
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
