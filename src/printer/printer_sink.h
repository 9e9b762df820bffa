// Where a printout's bytes end up: a file, a device, a command or a print
// service queue. The printer stream drives every destination through the
// calls below, which never wait: it waits itself, with the screen live, on
// waitSet(). Its order: tryOpen until true, writeSome..., tryClose until
// true; abandon may come at any point after the first tryOpen.
#ifndef THORNKEEPER_PRINTER_PRINTER_SINK_H_
#define THORNKEEPER_PRINTER_PRINTER_SINK_H_

#include <cstddef>
#include <string>

#include "base/wait_set.h"

namespace tk {

// What the printer stream needs to know of a destination, as one value, so
// that a sink wrapped in another (copies, pages, a title) is seen as the
// destination itself.
struct SinkTraits {
  // Takes code page 437 bytes as they are (a PC line printer on a character
  // device); otherwise it wants UTF-8.
  bool cp437 = false;
  // Lays out pages itself (a PDF file) and so sizes its text to the
  // printout's widest line, which tryOpen gives it.
  bool widestLineFirst = false;
  // The path of the file, device or FIFO that printouts are appended to, as
  // the user gave it; empty for every other destination.
  std::string appendedFile = {};
  // A write may wait for long (a device, a FIFO, a command): the stream
  // then holds only a small buffer of its own. For a path this is known
  // only from its first tryOpen on; before, it says false.
  bool mayStall = false;
  // Takes whole buffers when it takes anything, but may take nothing for
  // long (the print helper, while a printer does not answer): the stream
  // then begins to wait with half its buffer still free, so that a key
  // typed meanwhile ends the wait.
  bool mayTakeNothingForLong = false;

  bool operator==(const SinkTraits&) const = default;
};

class PrinterSink {
 public:
  virtual ~PrinterSink() = default;

  // Starts one printout, titled after what is printed; `widestLine` is its
  // widest line in characters, for a destination whose traits say
  // widestLineFirst (0 where it is not known). False while the destination
  // must wait first (a FIFO for its reader, a file for another printout's
  // lock): wait for waitSet() and call again. Throws Failure (location
  // kPrinterOpen) when the destination cannot take a printout.
  virtual bool tryOpen(const std::string& title, int widestLine) = 0;
  // Sends what the destination takes now; gives how many bytes that was.
  // Throws Failure (location kPrinterWrite) at the first refusal.
  virtual std::size_t writeSome(const char* data, std::size_t size) = 0;
  // Ends the printout so that the destination keeps everything sent. False
  // while the destination is still at work on it (a command that has not
  // ended): wait for waitSet() and call again. Throws Failure (location
  // kPrinterClose) when the destination reports a fault.
  virtual bool tryClose() = 0;
  // What to wait for after a call above gave false or took less than all.
  virtual WaitSet waitSet() const = 0;
  // The user stopped the printout: the room a destination keeps free for
  // the eject (a pipe's last few bytes) may now be used.
  virtual void releaseReserve() = 0;
  // Ends the printout after a failure or a stop, keeping what was sent,
  // and never throws or waits.
  virtual void abandon() noexcept = 0;
  virtual SinkTraits traits() const = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINTER_SINK_H_
