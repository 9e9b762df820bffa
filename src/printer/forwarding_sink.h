// A destination that hands every call on to another: the base of a sink
// that changes one thing about a printout (its title, its pages, its
// copies) and leaves the rest to the destination it wraps. Its traits are
// the wrapped destination's, so the stream treats it as that destination.
#ifndef THORNKEEPER_PRINTER_FORWARDING_SINK_H_
#define THORNKEEPER_PRINTER_FORWARDING_SINK_H_

#include <memory>
#include <string>

#include "printer/printer_sink.h"

namespace tk {

class ForwardingSink : public PrinterSink {
 public:
  explicit ForwardingSink(std::unique_ptr<PrinterSink> destination)
      : destination_(std::move(destination)) {}

  bool tryOpen(const std::string& title, int widestLine) override {
    return destination_->tryOpen(title, widestLine);
  }
  std::size_t writeSome(const char* data, std::size_t size) override {
    return destination_->writeSome(data, size);
  }
  bool tryClose() override { return destination_->tryClose(); }
  WaitSet waitSet() const override { return destination_->waitSet(); }
  void releaseReserve() override { destination_->releaseReserve(); }
  void abandon() noexcept override { destination_->abandon(); }
  SinkTraits traits() const override { return destination_->traits(); }

  const PrinterSink& destination() const { return *destination_; }

 protected:
  PrinterSink& inner() { return *destination_; }

 private:
  std::unique_ptr<PrinterSink> destination_;
};

// Gives every printout `title` in place of the one the program gives it.
class TitledSink final : public ForwardingSink {
 public:
  TitledSink(std::unique_ptr<PrinterSink> destination, std::string title)
      : ForwardingSink(std::move(destination)), title_(std::move(title)) {}

  bool tryOpen(const std::string&, int widestLine) override {
    return ForwardingSink::tryOpen(title_, widestLine);
  }

 private:
  std::string title_;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_FORWARDING_SINK_H_
