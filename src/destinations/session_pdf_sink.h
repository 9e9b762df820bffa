// A PDF file that one full-screen session prints to more than once: each
// printout goes after the earlier ones, so that the document holds every
// printout of the session, in order, each with its bookmark. The print
// helper makes the document anew for every printout and puts it in place
// only once complete, so the file is a whole PDF at every moment: the
// earlier printouts are kept in an unnamed file and sent to it again,
// before the new one, as the parts of one printout.
#ifndef THORNKEEPER_DESTINATIONS_SESSION_PDF_SINK_H_
#define THORNKEEPER_DESTINATIONS_SESSION_PDF_SINK_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printer/page_range.h"
#include "printer/print_options.h"
#include "printer/printer_sink.h"

namespace tk {

class SessionPdfSink final : public PrinterSink {
 public:
  // Makes the destination of one printout of the whole session, from
  // `options` with the session's parts and one copy of each.
  using MakeDestination = std::function<std::unique_ptr<PrinterSink>(const PrintOptions&)>;

  // `pageLines`: the lines of a printed page as the printouts come, more
  // where every page has a header, so that each part's bookmark is at the
  // page it begins on.
  SessionPdfSink(PrintOptions options, int pageLines, MakeDestination make);
  ~SessionPdfSink() override;

  bool tryOpen(const std::string& title, int widestLine) override;
  // Nothing of the new printout is taken until the earlier ones are sent.
  std::size_t writeSome(const char* data, std::size_t size) override;
  // Sends the new printout's further copies, then ends the document.
  bool tryClose() override;
  WaitSet waitSet() const override { return current_->waitSet(); }
  void releaseReserve() override { current_->releaseReserve(); }
  // The printout under way is not kept for the next, unless the
  // destination had the whole of it (its end was awaited).
  void abandon() noexcept override;
  SinkTraits traits() const override { return current_->traits(); }

 private:
  // A printout of the session, as kept: where in the spool, its pages.
  struct Kept {
    off_t offset = 0;
    std::size_t size = 0;
    std::string title;
    std::uint64_t pages = 0;
    int widestLine = 0;
  };
  struct Segment {
    off_t offset = 0;
    std::size_t size = 0;
  };

  void begin(const std::string& title, int widestLine);
  // The document's title: the printouts' titles, the program's name once.
  std::string documentTitle(const std::string& title) const;
  // Sends what is queued from the spool; false while the destination takes
  // no more for now.
  bool sendQueued();
  // The further copies, then the destination's own end; false while it
  // takes no more for now.
  bool closeCurrent();
  void queueCopies(const Kept& kept, int copies);
  // The printout under way is the session's.
  void keep();

  PrintOptions options_;
  int pageLines_;
  MakeDestination make_;
  std::unique_ptr<PrinterSink> current_;
  int spool_ = -1;
  std::vector<Kept> kept_;  // the session's printouts so far, in order
  // The printout under way.
  bool begun_ = false;
  bool copiesQueued_ = false;
  bool handedOver_ = false;  // the destination has the whole printout
  Kept now_;
  PageSplitter pages_;
  std::vector<Segment> queue_;
  std::vector<char> chunk_;
  std::size_t chunkSize_ = 0;
  std::size_t chunkSent_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_SESSION_PDF_SINK_H_
