#include "printer/printer_stream.h"

#include "screen/cp437.h"

namespace tk {

void PrinterStream::begin(std::string title) {
  title_ = std::move(title);
  widestLine_ = 0;
  column_ = 0;
}

void PrinterStream::openIfNeeded() {
  if (open_) return;
  sink_.expectWidestLine(widestLine_ > 0 ? widestLine_ : lineWidth_);
  sink_.open(title_);
  open_ = true;
  utf8_ =
      charset_ == PrinterCharset::kAuto ? !sink_.wantsCp437() : charset_ == PrinterCharset::kUtf8;
}

void PrinterStream::flush() {
  if (used_ == 0) return;
  // The buffer is emptied first, so a refusal is reported once and the same
  // bytes are never sent twice.
  std::size_t size = used_;
  used_ = 0;
  sink_.write(buffer_.get(), size);
}

void PrinterStream::foldIfFull() {
  if (lineWidth_ > 0 && column_ >= lineWidth_) {
    raw('\r');
    raw('\n');
    column_ = 0;
  }
  ++column_;
}

void PrinterStream::putSlow(std::uint8_t code) {
  openIfNeeded();
  foldIfFull();
  // Control codes and ASCII pass unchanged in either character set.
  if (code < 128 || !utf8_) {
    raw(static_cast<char>(code));
    return;
  }
  for (char byte : cp437GlyphUtf8(code)) raw(byte);
}

void PrinterStream::passThrough(std::string_view bytes) {
  openIfNeeded();
  for (char c : bytes) {
    // UTF-8 continuation bytes belong to the character before them.
    if (!utf8_ || (static_cast<unsigned char>(c) & 0xC0) != 0x80) foldIfFull();
    raw(c);
  }
}

void PrinterStream::lineEnd() {
  openIfNeeded();
  raw('\r');
  raw('\n');
  column_ = 0;
}

void PrinterStream::formFeed() {
  openIfNeeded();
  raw('\f');
}

void PrinterStream::end() {
  if (!open_) return;
  flush();
  open_ = false;
  sink_.close();
}

void PrinterStream::abandon() noexcept {
  if (!open_) {
    used_ = 0;
    return;
  }
  open_ = false;
  try {
    flush();
  } catch (...) {
    // The destination refused: what it took before stays.
  }
  used_ = 0;
  sink_.abandon();
}

}  // namespace tk
