// A destination of the print helper, whose process is there to wait: each
// call does all of its work before it returns, and the program, which never
// waits, reads what became of it on the status pipe.
#ifndef THORNKEEPER_PRINTHELPER_WAITING_SINK_H_
#define THORNKEEPER_PRINTHELPER_WAITING_SINK_H_

#include <cstddef>
#include <string>

#include "printer/printer_sink.h"

namespace tk {

class WaitingSink : public PrinterSink {
 public:
  bool tryOpen(const std::string& title, int widestLine) final {
    open(title, widestLine);
    return true;
  }
  std::size_t writeSome(const char* data, std::size_t size) final {
    write(data, size);
    return size;
  }
  bool tryClose() final {
    close();
    return true;
  }
  WaitSet waitSet() const final { return {}; }
  void releaseReserve() final {}

 protected:
  // As tryOpen, writeSome and tryClose, each once it is done.
  virtual void open(const std::string& title, int widestLine) = 0;
  virtual void write(const char* data, std::size_t size) = 0;
  virtual void close() = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_WAITING_SINK_H_
