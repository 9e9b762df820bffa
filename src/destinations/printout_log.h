// What became of each printout: its title, where it went, the job's number
// at a print queue or printer, and how many pages were sent. The program
// tells it on standard error, as lp tells the request id: at once for a
// printout from the command line, and for every printout of a session when
// the full-screen program ends.
#ifndef THORNKEEPER_DESTINATIONS_PRINTOUT_LOG_H_
#define THORNKEEPER_DESTINATIONS_PRINTOUT_LOG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printer/forwarding_sink.h"
#include "printer/page_range.h"

namespace tk {

struct PrintoutRecord {
  std::string title;
  std::string destination;           // as the user gave it; "" for the default queue
  int jobId = 0;                     // 0: no job number (a file, a command, a PDF)
  std::uint64_t pages = 0;           // pages begun, as the printer ejects them
  bool stopped = false;              // the user stopped it; what was sent stays
  std::vector<std::string> notes{};  // what the print helper remarked of it
  std::string jobPlace{};            // the queue or printer the job is at, as told
  int copies = 1;                    // of the pages above, as --copies asked
};

using PrintoutLog = std::vector<PrintoutRecord>;

// "job table-12 sent to table: 6 pages", as lp names a job; a network
// printer's job by its number ("job 12 sent to ipp://...: 1 page"); with
// the copies where there are several ("1 page, 5 copies").
std::string jobConfirmation(const PrintoutRecord& record);
// "Thornkeeper rules to ./out.txt: 3 pages", with the job where there is
// one and "(stopped)" for a printout the user stopped.
std::string printoutLine(const PrintoutRecord& record);

// Adds a record to `log` for each printout that the destination it wraps
// has closed. `jobId` gives the job's number once the printout is closed
// (0 for none).
class LoggedSink final : public ForwardingSink {
 public:
  // `notes` gives what the print helper remarked of it, once closed.
  LoggedSink(std::unique_ptr<PrinterSink> destination, std::string name, PrintoutLog& log,
             std::function<int()> jobId = {}, std::function<std::vector<std::string>()> notes = {},
             std::function<std::string()> jobPlace = {})
      : ForwardingSink(std::move(destination)),
        name_(std::move(name)),
        log_(log),
        jobId_(std::move(jobId)),
        notes_(std::move(notes)),
        jobPlace_(std::move(jobPlace)) {}

  // Pages are counted as the printer ejects them: at a form feed, or after
  // `linesPerPage` lines (more where the program heads every page), so
  // that the instructions, which have no form feeds, count theirs.
  void countPagesOf(int linesPerPage) { linesPerPage_ = linesPerPage; }
  // The copies each printout is made in, for its record.
  void recordCopies(int copies) { copies_ = copies < 1 ? 1 : copies; }

  bool tryOpen(const std::string& title, int widestLine) override;
  std::size_t writeSome(const char* data, std::size_t size) override;
  bool tryClose() override;
  void releaseReserve() override;

 private:
  int linesPerPage_ = PageSplitter::kLinesPerPage;
  int copies_ = 1;
  PageSplitter pages_;
  std::string name_;
  PrintoutLog& log_;
  std::function<int()> jobId_;
  std::function<std::vector<std::string>()> notes_;
  std::function<std::string()> jobPlace_;  // where the job is, once closed
  PrintoutRecord current_;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_PRINTOUT_LOG_H_
