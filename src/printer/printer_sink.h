// Where a printout's bytes end up: a file, a device, a command or a print
// service queue. The printer stream calls these in the order
// open, write..., close; abandon may come at any point after open.
#ifndef THORNKEEPER_PRINTER_PRINTER_SINK_H_
#define THORNKEEPER_PRINTER_PRINTER_SINK_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/wait_set.h"

namespace tk {

class PrinterSink {
 public:
  virtual ~PrinterSink() = default;

  // Starts one printout, titled after what is printed. Throws Failure
  // (location kPrinterOpen) when the destination cannot take a printout.
  virtual void open(const std::string& title) = 0;
  // Sends bytes; returns only when all were taken. Throws Failure
  // (location kPrinterWrite) at the first refusal.
  virtual void write(const char* data, std::size_t size) = 0;
  // Ends the printout so that the destination keeps everything sent. Throws
  // Failure (location kPrinterClose) when the destination reports a fault.
  virtual void close() = 0;
  // Ends the printout after a failure or a stop, keeping what was sent,
  // and never throws or waits.
  virtual void abandon() noexcept = 0;
  // True where the destination takes code page 437 bytes as they are (a PC
  // line printer on a character device); false where it wants UTF-8.
  virtual bool wantsCp437() const = 0;
  // True for a destination that lays out pages itself (a PDF file) and so
  // sizes its text to the printout's widest line, in characters, told by
  // expectWidestLine before open(). Others need not know it.
  virtual bool wantsWidestLine() const { return false; }
  virtual void expectWidestLine(int /*columns*/) {}
  // The path of the file, device or FIFO that printouts are appended to,
  // as the user gave it; empty for every other destination.
  virtual std::string appendedFile() const { return {}; }

  // The printer stream drives every destination through the calls below,
  // which never wait: it waits itself, with the screen live. The defaults
  // block in the calls above, for destinations that do not stall.

  // As open(), but false while the destination must wait first (a FIFO for
  // its reader, a file for another printout's lock): wait for waitSet() and
  // call again.
  virtual bool tryOpen(const std::string& title) {
    open(title);
    return true;
  }
  // Sends what the destination takes now; gives how many bytes that was.
  virtual std::size_t writeSome(const char* data, std::size_t size) {
    write(data, size);
    return size;
  }
  // As close(), but false while the destination is still at work on the
  // printout (a command that has not ended): wait for waitSet() and call
  // again.
  virtual bool tryClose() {
    close();
    return true;
  }
  // What to wait for after a call above gave false or took less than all.
  virtual WaitSet waitSet() const { return {}; }
  // The user stopped the printout: the room a destination keeps free for
  // the eject (a pipe's last few bytes) may now be used.
  virtual void releaseReserve() {}
  // True where a write may wait for long (a device, a FIFO, a command); known
  // from the first tryOpen on.
  virtual bool mayStall() const { return false; }
  // True where the destination takes whole buffers when it takes anything,
  // but may take nothing for long (the print helper, while a printer does
  // not answer): the stream then begins to wait with half its buffer
  // still free, so that a key typed meanwhile ends the wait.
  virtual bool mayTakeNothingForLong() const { return false; }
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINTER_SINK_H_
