// What the printer destinations that can stall (a device, a FIFO, a
// command) share: the pipe they are written through, and how often a wait
// that nothing announces tries again.
#ifndef THORNKEEPER_PRINTER_POLLED_SINK_H_
#define THORNKEEPER_PRINTER_POLLED_SINK_H_

#include <cstddef>

namespace tk {

// The pipe buffer a destination that stalls is given where the system
// allows: what it holds unread is what the destination still receives after
// a stop.
constexpr int kStallingPipeSize = 4096;

// Room kept free in such a pipe for the last bytes of a stopped printout
// (the rest of a line end, and the eject), so that they go out at once
// however little the destination takes. A write no larger than this is one
// of those last ones, and may use it.
constexpr std::size_t kStopReserve = 8;

// The room left in the pipe a printout goes into. The system is asked only
// when what was written since its last answer may have filled the pipe.
class PipeRoom {
 public:
  // `fd` is the pipe's writing end; -1 where the destination is no pipe.
  void reset(int fd);
  // How much of `size` bytes may go in now, keeping kStopReserve free; all
  // of it where the pipe cannot tell.
  std::size_t allow(std::size_t size);
  void wrote(std::size_t bytes) { mostUnread_ += bytes; }
  // After a stop: the room kept free may go to what finishes the printout.
  void releaseReserve() { reserveReleased_ = true; }

 private:
  int fd_ = -1;
  std::size_t capacity_ = 0;    // 0: no pipe that can tell
  std::size_t mostUnread_ = 0;  // at most this much lies in it unread
  bool reserveReleased_ = false;
};

// How often a wait that no descriptor can announce (a FIFO's reader, another
// printout's lock) tries again.
constexpr int kRetryMs = 50;

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_POLLED_SINK_H_
