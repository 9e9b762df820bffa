// A destination that hands every call on to another: the base of a sink
// that changes one thing about a printout (its title, its pages) and leaves
// the rest to the destination it wraps.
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

  void open(const std::string& title) override { destination_->open(title); }
  void write(const char* data, std::size_t size) override { destination_->write(data, size); }
  void close() override { destination_->close(); }
  void abandon() noexcept override { destination_->abandon(); }
  bool wantsCp437() const override { return destination_->wantsCp437(); }
  bool wantsWidestLine() const override { return destination_->wantsWidestLine(); }
  void expectWidestLine(int columns) override { destination_->expectWidestLine(columns); }
  std::string appendedFile() const override { return destination_->appendedFile(); }
  bool tryOpen(const std::string& title) override { return destination_->tryOpen(title); }
  std::size_t writeSome(const char* data, std::size_t size) override {
    return destination_->writeSome(data, size);
  }
  bool tryClose() override { return destination_->tryClose(); }
  WaitSet waitSet() const override { return destination_->waitSet(); }
  void releaseReserve() override { destination_->releaseReserve(); }
  bool mayStall() const override { return destination_->mayStall(); }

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

  void open(const std::string&) override { ForwardingSink::open(title_); }
  bool tryOpen(const std::string&) override { return ForwardingSink::tryOpen(title_); }

 private:
  std::string title_;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_FORWARDING_SINK_H_
