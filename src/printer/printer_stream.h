// The printer as the program sees it: a stream of text, line ends (CR LF)
// and form feeds. It folds lines at its line width, converts code page 437
// for destinations that want UTF-8 and UTF-8 text for those that want code
// page 437, buffers, and starts the destination's
// printout at the first byte.
#ifndef THORNKEEPER_PRINTER_PRINTER_STREAM_H_
#define THORNKEEPER_PRINTER_PRINTER_STREAM_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "printer/printer_sink.h"

namespace tk {

enum class PrinterCharset { kAuto, kCp437, kUtf8 };

class PrinterStream {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // Room past the end for the padding of runs turned into UTF-8.
  static constexpr std::size_t kBufferSlack = 16;

  explicit PrinterStream(PrinterSink& sink)
      : sink_(sink), buffer_(std::make_unique<char[]>(kBufferSize + kBufferSlack)) {}

  // 0 turns folding off. After `width` characters on one printer line the
  // stream ends the line itself.
  void setLineWidth(int width) { lineWidth_ = width; }
  int lineWidth() const { return lineWidth_; }
  void setCharset(PrinterCharset charset) { charset_ = charset; }

  // Names the next printout. Nothing reaches the destination until the
  // first byte is sent.
  void begin(std::string title);
  // Whether the destination lays out pages and wants to know the widest
  // line of the printout begun, before its first byte; without
  // setWidestLine it is told the line width.
  bool wantsWidestLine() const { return sink_.wantsWidestLine(); }
  void setWidestLine(int columns) { widestLine_ = columns; }
  void put(std::uint8_t code) {
    // The common case, a plain character well inside the line and the
    // buffer, stays inline: a sheet goes through here byte by byte.
    if (code < 128 && open_ && used_ < kBufferSize && (lineWidth_ == 0 || column_ < lineWidth_)) {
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
  // A run of character codes, as put() takes them one by one.
  void text(const std::uint8_t* codes, std::size_t count);
  // UTF-8 text of a text file: to a UTF-8 destination as it stands, to a
  // code page 437 one as its codes, "?" for a character that the code page
  // lacks. The fold counts characters either way.
  void passThrough(std::string_view utf8);
  void lineEnd();
  void formFeed();
  // Sends what is buffered and ends the printout; throws Failure when the
  // destination refuses.
  void end();
  // Ends the printout after a failure: sends what it can, keeps what was
  // sent, never throws.
  void abandon() noexcept;

  bool printing() const { return open_; }

 private:
  void putSlow(std::uint8_t code);
  void openIfNeeded();
  void raw(char byte) {
    if (used_ == kBufferSize) flush();
    buffer_[used_++] = byte;
  }
  void foldIfFull();
  void flush();

  PrinterSink& sink_;
  std::string title_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int lineWidth_ = 0;
  int widestLine_ = 0;  // 0: the line width
  int column_ = 0;
  bool open_ = false;
  bool utf8_ = true;
  PrinterCharset charset_ = PrinterCharset::kAuto;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINTER_STREAM_H_
