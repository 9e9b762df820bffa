// The printer as the program sees it: a stream of text, line ends (CR LF)
// and form feeds. It folds lines at its line width, converts code page 437
// for destinations that want UTF-8, buffers, and starts the destination's
// printout at the first byte.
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
  void setCharset(PrinterCharset charset) { charset_ = charset; }

  // Names the next printout. Nothing reaches the destination until the
  // first byte is sent.
  void begin(std::string title);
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
  void text(std::string_view codes) {
    text(reinterpret_cast<const std::uint8_t*>(codes.data()), codes.size());
  }
  // A run of character codes, as put() takes them one by one.
  void text(const std::uint8_t* codes, std::size_t count);
  // Bytes of a text file, passed as they stand in either character set.
  void passThrough(std::string_view bytes);
  void lineEnd();
  void formFeed();

  // Text written straight into the buffer: all the room past what it
  // holds, at least `size` bytes (at most kBufferSize), the printout opened
  // first. The text must be in the printout's character set, as glyphs()
  // gives it.
  std::span<char> reserve(std::size_t size);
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
  int lineWidth() const { return lineWidth_; }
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
  int column_ = 0;
  bool open_ = false;
  bool utf8_ = true;
  PrinterCharset charset_ = PrinterCharset::kAuto;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_PRINTER_STREAM_H_
