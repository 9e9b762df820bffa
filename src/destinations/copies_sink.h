// A printout sent a number of times over to a destination that cannot make
// copies itself (a file, a device, a command, standard output). The first
// copy goes out as it comes and is kept in a temporary file; the others
// follow from there when the printout is closed, all within the one
// printout of the destination (one run of a command, one opening of a file).
#ifndef THORNKEEPER_DESTINATIONS_COPIES_SINK_H_
#define THORNKEEPER_DESTINATIONS_COPIES_SINK_H_

#include <memory>
#include <string>

#include "printer/printer_sink.h"

namespace tk {

class CopiesSink final : public PrinterSink {
 public:
  // REQUIRES: copies >= 2. The temporary file goes in TMPDIR, else /tmp.
  CopiesSink(std::unique_ptr<PrinterSink> destination, int copies)
      : destination_(std::move(destination)), copies_(copies) {}
  ~CopiesSink() override { abandon(); }

  void open(const std::string& title) override;
  void write(const char* data, std::size_t size) override;
  // Sends the other copies, then ends the printout. A printout that was
  // stopped part way is repeated as far as it went, as a print service
  // would make its copies of it.
  void close() override;
  // Sends no further copy.
  void abandon() noexcept override;
  bool wantsCp437() const override { return destination_->wantsCp437(); }
  std::string appendedFile() const override { return destination_->appendedFile(); }

  const PrinterSink& destination() const { return *destination_; }

 private:
  void sendCopy(char* buffer, std::size_t size);
  void dropSpool() noexcept;

  std::unique_ptr<PrinterSink> destination_;
  int copies_;
  int spool_ = -1;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_COPIES_SINK_H_
