#include "printer/printer_stream.h"

#include <cstring>

#include "base/cp437.h"
#include "base/utf8_run.h"

namespace tk {
namespace {

// Control codes and ASCII pass unchanged in either character set; the
// codes from 128 on become their glyphs.
char32_t printedUnicode(std::uint8_t code) { return code < 128 ? code : cp437Glyph(code); }

const Utf8RunTable kPrintedUtf8(printedUnicode);
const Utf8RunTable kPrintedCp437 = Utf8RunTable::singleBytes();

}  // namespace

std::span<char> PrinterStream::reserve(std::size_t size) {
  openIfNeeded();
  if (kBufferSize - used_ < size) flush();
  return {buffer_.get() + used_, kBufferSize - used_};
}

const Utf8RunTable& PrinterStream::glyphs() const { return utf8_ ? kPrintedUtf8 : kPrintedCp437; }

void PrinterStream::text(const std::uint8_t* codes, std::size_t count) {
  if (count == 0) return;
  openIfNeeded();
  const std::size_t widest = utf8_ ? 3 : 1;
  while (count > 0) {
    if (lineWidth_ > 0 && column_ >= lineWidth_) {
      raw('\r');
      raw('\n');
      column_ = 0;
    }
    std::size_t n = std::min(count, (kBufferSize - used_) / widest);
    if (lineWidth_ > 0) n = std::min(n, static_cast<std::size_t>(lineWidth_ - column_));
    if (n == 0) {
      flush();
      continue;
    }
    char* out = buffer_.get() + used_;
    if (utf8_) {
      // The buffer has room past its end for the padding of the last glyph.
      used_ += static_cast<std::size_t>(kPrintedUtf8.append(codes, n, out) - out);
    } else {
      std::memcpy(out, codes, n);
      used_ += n;
    }
    column_ += static_cast<int>(n);
    codes += n;
    count -= n;
  }
}

void PrinterStream::begin(std::string title) {
  title_ = std::move(title);
  column_ = 0;
}

void PrinterStream::openIfNeeded() {
  if (open_) return;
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
