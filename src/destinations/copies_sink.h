// A printout sent a number of times over to a destination that cannot make
// copies itself (a file, a device, a command, standard output). The first
// copy goes out as it comes and is kept in a temporary file; the others
// follow from there when the printout is closed, all within the one
// printout of the destination (one run of a command, one opening of a file).
// The copies go out as the destination takes them, never waiting: a
// destination that stalls holds the close, with the stop working.
#ifndef THORNKEEPER_DESTINATIONS_COPIES_SINK_H_
#define THORNKEEPER_DESTINATIONS_COPIES_SINK_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "printer/forwarding_sink.h"

namespace tk {

class CopiesSink final : public ForwardingSink {
 public:
  // REQUIRES: copies >= 2. The temporary file goes in TMPDIR, else /tmp.
  CopiesSink(std::unique_ptr<PrinterSink> destination, int copies)
      : ForwardingSink(std::move(destination)), copies_(copies) {}
  ~CopiesSink() override { abandon(); }

  bool tryOpen(const std::string& title, int widestLine) override;
  std::size_t writeSome(const char* data, std::size_t size) override;
  // Sends the other copies, then ends the printout; false while the
  // destination takes no more for now. A printout that was stopped part
  // way is repeated as far as it went, as a print service would make its
  // copies of it; but a destination that may stall gets no further copy
  // after a stop, so that the stop ends it with the eject of the page
  // (which its pipe keeps room for), not inside a copy.
  bool tryClose() override;
  void releaseReserve() override;
  // Sends no further copy.
  void abandon() noexcept override;

 private:
  // False while the destination takes no more of the copies for now.
  bool sendCopies();
  void dropSpool() noexcept;

  int copies_;
  int spool_ = -1;
  bool opened_ = false;   // the destination has the printout, not yet finished
  bool stopped_ = false;  // the user stopped this printout
  int copiesLeft_ = 0;    // copies still to send at the close
  off_t readBack_ = 0;    // how far the copy under way is read back
  std::vector<char> chunk_;
  std::size_t chunkSize_ = 0;  // read back into chunk_
  std::size_t chunkSent_ = 0;  // of it, taken by the destination
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_COPIES_SINK_H_
