// The printer as the program sees it: a stream of text, line ends (CR LF)
// and form feeds. It folds lines at its line width, converts code page 437
// for destinations that want UTF-8 and UTF-8 text for those that want code
// page 437, buffers, and starts the destination's
// printout at the first byte. A destination that takes nothing for the
// moment is waited for through the stream's waiter, which keeps the screen
// live; a key typed meanwhile ends the wait, so that the printing loop's
// next poll sees it.
#ifndef THORNKEEPER_PRINTER_PRINTER_STREAM_H_
#define THORNKEEPER_PRINTER_PRINTER_STREAM_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/utf8_run.h"
#include "printer/printer_sink.h"
#include "printer/printer_waiter.h"

namespace tk {

enum class PrinterCharset { kAuto, kCp437, kUtf8 };

// What a stop lets finish of what has begun to go to the destination.
enum class StopAfter { kCharacter, kLine };

class PrinterStream {
 public:
  static constexpr std::size_t kBufferSize = 128 * 1024;
  // What the stream holds for a file: it sends about a mebibyte a time, and
  // the file takes its part up to an aligned place in it, the rest kept for
  // the next time.
  static constexpr std::size_t kLargeBufferSize = 1024 * 1024 + kBufferSize;
  // What the stream keeps of its own for a destination that can stall. A
  // stop drops it, and the page shown on the screen runs ahead of what the
  // destination has taken by no more than this and the pipe's 4 KiB: less
  // than a page of 55 full lines.
  static constexpr std::size_t kStallingBufferSize = 512;

  // Without a waiter the stream waits for the destination alone.
  explicit PrinterStream(PrinterSink& sink, PrinterWaiter* waiter = nullptr)
      : sink_(sink),
        waiter_(waiter != nullptr ? *waiter : keylessWaiter()),
        buffer_(std::make_unique<char[]>(kLargeBufferSize)) {}

  // 0 turns folding off. After `width` characters on one printer line the
  // stream ends the line itself.
  void setLineWidth(int width) { lineWidth_ = width; }
  int lineWidth() const { return lineWidth_; }
  void setCharset(PrinterCharset charset) { charset_ = charset; }

  // Names the next printout. Nothing reaches the destination until the
  // first byte is sent.
  void begin(std::string title);
  // Begins one printout made of several, as from the command line: until
  // endJoined(), the begin(), setWidestLine() and end() of each part are
  // passed over, so that the parts follow one another in the printout
  // begun here. `widestLine` is the widest of them all, 0 when the
  // destination need not know it.
  void beginJoined(std::string title, int widestLine);
  // Ends the printout begun by beginJoined, as end() does.
  void endJoined();
  // Whether the destination lays out pages and wants to know the widest
  // line of the printout begun, before its first byte; without
  // setWidestLine it is told the line width.
  bool wantsWidestLine() const { return sink_.traits().widestLineFirst; }
  // The file the destination appends printouts to; empty for others.
  std::string appendedFile() const { return sink_.traits().appendedFile; }
  void setWidestLine(int columns) {
    if (!joined_) widestLine_ = columns;
  }
  void put(std::uint8_t code) {
    // The common case, a plain character well inside the line and the
    // buffer, stays inline: a sheet goes through here byte by byte. Until
    // the destination is open the limit is 0.
    if (code >= 32 && code < 128 && used_ < limit_ && (lineWidth_ == 0 || column_ < lineWidth_)) {
      buffer_[used_++] = static_cast<char>(code);
      ++column_;
      return;
    }
    putSlow(code);
  }
  // A few codes, such as the margin, one by one.
  void text(std::string_view codes) {
    for (char c : codes) put(static_cast<std::uint8_t>(c));
  }
  // UTF-8 text of a text file: to a UTF-8 destination as it stands, to a
  // code page 437 one as its codes, "?" for a character that the code page
  // lacks. The fold counts characters either way.
  void passThrough(std::string_view utf8);
  void lineEnd();
  void formFeed();
  // The user stopped the printout. For a destination that can stall, what
  // the stream still holds is dropped, but for the rest of the character
  // or line that has begun to go to it; what is sent after this (the eject
  // of the page) goes out as usual, and end() then waits for nothing. A
  // printout whose destination has not opened yet (a FIFO without a
  // reader) is dropped whole, and nothing sent after this reaches it.
  void stop(StopAfter after);

  // Text written straight into the buffer: all the room past what it
  // holds, at least `size` bytes (at most kBufferSize). Empty until the
  // destination is open, and always for a destination that may stall,
  // which the stream holds to its small buffer. The text must be in the
  // printout's character set, as glyphs() gives it.
  std::span<char> reserve(std::size_t size);
  bool takesLongRuns() const { return opened_ && limit_ > kStallingBufferSize; }
  // The reserved room holds text up to `end`, and the printer line now
  // holds `column` characters.
  void commit(const char* end, int column) {
    used_ = static_cast<std::size_t>(end - buffer_.get());
    column_ = column;
  }
  // The text of each code in the printout's character set: once the
  // printout is open.
  const Utf8RunTable& glyphs() const;
  int column() const { return column_; }
  // Sends what is buffered and ends the printout; throws Failure when the
  // destination refuses. While the destination takes nothing or has not
  // finished (a command that has not ended), the stop key gives the wait
  // up: the printout is then abandoned with what the destination took.
  // After a stop, a destination that can stall is waited for only until it
  // has what finishes the begun character or line and the eject, and a
  // command that has not ended then is left to end by itself.
  void end();
  // Ends the printout after a failure: sends what it can without waiting,
  // keeps what was sent, never throws.
  void abandon() noexcept;

  bool printing() const { return begun_; }

 private:
  void putSlow(std::uint8_t code);
  void openIfNeeded();
  void raw(char byte) {
    if (used_ >= limit_) makeRoom(1);
    buffer_[used_++] = byte;
  }
  void foldIfFull();
  // Makes room for `need` more bytes; gives the room there is. The wait for
  // a destination that takes nothing ends early when a key is waiting: the
  // room given then is what is left past the limit.
  std::size_t makeRoom(std::size_t need);
  void tryOpen();
  // Hands the destination what it takes of the buffer now; false when it
  // took nothing.
  bool sendHeld();
  // The held bytes that finish what has begun to go to the destination.
  std::size_t begunPart(StopAfter after) const;
  // Waits in end(); false when the user gave up, and the printout is
  // abandoned.
  bool waitToEnd();
  void endStopped();
  void finished();

  PrinterSink& sink_;
  PrinterWaiter& waiter_;
  std::string title_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t limit_ = 0;  // 0 until the destination is open
  // The buffer's room for the destination open: the large one for a file.
  std::size_t capacity_ = kBufferSize;
  int lineWidth_ = 0;
  int widestLine_ = 0;  // 0: the line width
  int column_ = 0;
  bool begun_ = false;   // the first byte has come
  bool opened_ = false;  // the destination has opened
  bool stopped_ = false;
  bool joined_ = false;  // between beginJoined and endJoined
  bool utf8_ = true;
  char lastSent_ = '\n';  // the last byte the destination took
  PrinterCharset charset_ = PrinterCharset::kAuto;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINTER_STREAM_H_
