#include "destinations/printout_log.h"

#include "base/printable.h"
#include "printer/destination_kind.h"

namespace tk {
namespace {

// "6 pages", and the copies where there are several: "1 page, 5 copies".
std::string pageCount(const PrintoutRecord& record) {
  std::string count = std::to_string(record.pages) + (record.pages == 1 ? " page" : " pages");
  if (record.copies > 1) count += ", " + std::to_string(record.copies) + " copies";
  return count;
}

// The default queue by the name the helper told, where it told one.
std::string queueName(const PrintoutRecord& record) {
  return record.destination.empty() ? record.jobPlace : record.destination;
}

std::string shownDestination(const PrintoutRecord& record) {
  std::string queue = queueName(record);
  return queue.empty() ? "the default queue" : shownText(queue);
}

// A queue's jobs are named as lp names them: the queue, then the number.
// An instance ("raw/duplex") is options kept for a queue, whose jobs are
// the queue's own ("raw-6").
std::string jobName(const PrintoutRecord& record) {
  std::string job = std::to_string(record.jobId);
  std::string queue = queueName(record);
  queue = queue.substr(0, queue.find('/'));
  if (destinationKind(record.destination) == DestinationKind::kQueue && !queue.empty()) {
    job = queue + "-" + job;
  }
  return "job " + shownText(job);
}

}  // namespace

std::string jobConfirmation(const PrintoutRecord& record) {
  return jobName(record) + " sent to " + shownDestination(record) + ": " + pageCount(record);
}

std::string printoutLine(const PrintoutRecord& record) {
  std::string line =
      shownText(record.title) + " to " + shownDestination(record) + ": " + pageCount(record);
  if (record.jobId != 0) line += ", " + jobName(record);
  if (record.stopped) line += " (stopped)";
  return line;
}

bool LoggedSink::tryOpen(const std::string& title, int widestLine) {
  if (!ForwardingSink::tryOpen(title, widestLine)) return false;
  current_ = {title, name_, 0, 0, false};
  current_.copies = copies_;
  pages_ = PageSplitter(linesPerPage_);
  return true;
}

std::size_t LoggedSink::writeSome(const char* data, std::size_t size) {
  std::size_t taken = ForwardingSink::writeSome(data, size);
  pages_.takeAll(data, taken);
  current_.pages = pages_.pages();
  return taken;
}

bool LoggedSink::tryClose() {
  if (!ForwardingSink::tryClose()) return false;
  current_.jobId = jobId_ ? jobId_() : 0;
  if (notes_) current_.notes = notes_();
  if (jobPlace_) current_.jobPlace = jobPlace_();
  log_.push_back(current_);
  return true;
}

void LoggedSink::releaseReserve() {
  current_.stopped = true;
  ForwardingSink::releaseReserve();
}

}  // namespace tk
