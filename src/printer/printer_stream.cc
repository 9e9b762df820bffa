#include "printer/printer_stream.h"

#include <algorithm>
#include <cstring>

#include "base/cp437.h"
#include "base/utf8_run.h"

namespace tk {
namespace {

// Codes 1 to 31 of a sheet are characters, which a printer would take as
// controls (13 returns the carriage, 10 feeds a line): in UTF-8 they go out
// as the glyphs the screen shows, as the codes from 128 on do. The
// printout's own line ends and form feeds never come from here. Only a code
// page 437 printer gets the codes themselves.
char32_t printedUnicode(std::uint8_t code) {
  return (code >= 1 && code < 32) || code >= 128 ? cp437Glyph(code) : code;
}

const Utf8RunTable kPrintedUtf8(printedUnicode);
const Utf8RunTable kPrintedCp437 = Utf8RunTable::singleBytes();

// The code to send a code page 437 printer for a character of a text file.
// Control codes are sent as they stand; the glyphs that code page 437 shows
// for them on the screen would reach the printer as control codes, so they
// go as "?" like any character that it lacks.
std::uint8_t cp437ForPrinter(const Utf8Step& step) {
  constexpr std::uint8_t kMissing = '?';
  if (step.kind != Utf8Kind::kCharacter) return kMissing;
  if (step.value < 0x80) return static_cast<std::uint8_t>(step.value);
  std::optional<std::uint8_t> code = cp437FromUnicode(step.value);
  return code && *code >= 0x80 ? *code : kMissing;
}

}  // namespace

std::span<char> PrinterStream::reserve(std::size_t size) {
  openIfNeeded();
  // Only a destination that takes whole buffers gets long runs: one that
  // may stall is held to its small buffer, a character at a time.
  if (!takesLongRuns()) return {};
  if (capacity_ - used_ < size) makeRoom(size);
  return {buffer_.get() + used_, capacity_ - used_};
}

const Utf8RunTable& PrinterStream::glyphs() const { return utf8_ ? kPrintedUtf8 : kPrintedCp437; }

void PrinterStream::begin(std::string title) {
  if (joined_) return;
  title_ = std::move(title);
  widestLine_ = 0;
  column_ = 0;
}

void PrinterStream::beginJoined(std::string title, int widestLine) {
  joined_ = false;
  begin(std::move(title));
  widestLine_ = widestLine;
  joined_ = true;
}

void PrinterStream::endJoined() {
  joined_ = false;
  end();
}

void PrinterStream::openIfNeeded() {
  if (begun_) return;
  begun_ = true;
  stopped_ = false;
  lastSent_ = '\n';
  utf8_ =
      charset_ == PrinterCharset::kAuto ? !sink_.traits().cp437 : charset_ == PrinterCharset::kUtf8;
}

void PrinterStream::tryOpen() {
  try {
    if (!sink_.tryOpen(title_, widestLine_ > 0 ? widestLine_ : lineWidth_)) return;
  } catch (...) {
    finished();
    throw;
  }
  opened_ = true;
  const SinkTraits traits = sink_.traits();
  // Only a path that never stalls (a file) gets the large buffer: the print
  // helper, commands and devices keep the small one, so that what a stop
  // lets through stays small.
  const bool file = !traits.appendedFile.empty() && !traits.mayStall;
  capacity_ = file ? kLargeBufferSize : kBufferSize;
  limit_ = traits.mayStall                ? kStallingBufferSize
           : traits.mayTakeNothingForLong ? kBufferSize / 2
                                          : capacity_;
}

bool PrinterStream::sendHeld() {
  if (used_ == 0) return false;
  // The buffer is emptied first, so a refusal is reported once and the same
  // bytes are never sent twice.
  std::size_t size = used_;
  used_ = 0;
  std::size_t sent = sink_.writeSome(buffer_.get(), size);
  if (sent > 0) lastSent_ = buffer_[sent - 1];
  if (sent < size) {
    std::memmove(buffer_.get(), buffer_.get() + sent, size - sent);
    used_ = size - sent;
  }
  return sent > 0;
}

std::size_t PrinterStream::makeRoom(std::size_t need) {
  while (true) {
    if (stopped_ && !opened_) {
      // Stopped before the destination opened: nothing more goes to it.
      used_ = 0;
      return kBufferSize;
    }
    if (!opened_) tryOpen();
    if (opened_) sendHeld();
    if (opened_ && used_ + need <= limit_) return limit_ - used_;
    bool full = used_ + need > capacity_;
    if (!waiter_.wait(sink_.waitSet(),
                      full ? PrinterWaiter::Keys::kWaitFor : PrinterWaiter::Keys::kEndWait)) {
      return capacity_ - used_;
    }
  }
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
  if (!utf8_) {
    raw(static_cast<char>(code));
    return;
  }
  for (char byte : kPrintedUtf8.of(code)) raw(byte);
}

void PrinterStream::passThrough(std::string_view utf8) {
  openIfNeeded();
  if (utf8_) {
    // Text that fits the line and the buffer, such as a page's header,
    // goes in one copy.
    int width = 0;
    for (char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (utf8.size() <= limit_ - std::min(used_, limit_) &&
        (lineWidth_ == 0 || column_ + width <= lineWidth_)) {
      std::memcpy(buffer_.get() + used_, utf8.data(), utf8.size());
      used_ += utf8.size();
      column_ += width;
      return;
    }
    for (char c : utf8) {
      // UTF-8 continuation bytes belong to the character before them.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) foldIfFull();
      raw(c);
    }
    return;
  }
  while (!utf8.empty()) {
    Utf8Step step = readUtf8(utf8);
    utf8.remove_prefix(step.size);
    foldIfFull();
    raw(static_cast<char>(cp437ForPrinter(step)));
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

void PrinterStream::stop(StopAfter after) {
  if (!begun_) return;
  stopped_ = true;
  sink_.releaseReserve();
  if (!opened_) {
    used_ = 0;
  } else if (sink_.traits().mayStall) {
    used_ = begunPart(after);
  }
}

std::size_t PrinterStream::begunPart(StopAfter after) const {
  const char* held = buffer_.get();
  std::size_t keep = 0;
  if (after == StopAfter::kLine) {
    if (lastSent_ == '\n') return 0;
    while (keep < used_ && held[keep] != '\n') ++keep;
    return std::min(used_, keep + 1);
  }
  // The rest of a character in UTF-8, or the line feed of a line end.
  while (utf8_ && keep < used_ && (static_cast<unsigned char>(held[keep]) & 0xC0) == 0x80) ++keep;
  if (keep == 0 && used_ > 0 && lastSent_ == '\r' && held[0] == '\n') keep = 1;
  return keep;
}

bool PrinterStream::waitToEnd() {
  if (waiter_.wait(sink_.waitSet(), PrinterWaiter::Keys::kMayGiveUp)) return true;
  used_ = 0;
  abandon();
  return false;
}

void PrinterStream::end() {
  if (joined_ || !begun_) return;
  if (stopped_ && !opened_) {
    finished();
    sink_.abandon();
    return;
  }
  if (stopped_ && sink_.traits().mayStall) {
    endStopped();
    return;
  }
  while (!opened_) {
    tryOpen();
    if (!opened_ && !waitToEnd()) return;
  }
  while (used_ > 0) {
    // A file takes its last block up to an aligned place, then the rest.
    const bool took = sendHeld();
    if (used_ > 0 && !took && !waitToEnd()) return;
  }
  try {
    while (!sink_.tryClose()) {
      if (!waitToEnd()) return;
    }
  } catch (...) {
    // A destination that reports a fault at the end has ended the printout.
    finished();
    throw;
  }
  finished();
}

void PrinterStream::endStopped() {
  // Once the user has stopped, only what finishes the character or line
  // that had begun, and the eject, are waited for: for a sheet those go out
  // at once (the destination's pipe keeps room for them). A command that
  // has not ended then is left to end by itself.
  try {
    while (used_ > 0) {
      const bool took = sendHeld();
      if (used_ > 0 && !took && !waitToEnd()) return;
    }
    if (sink_.tryClose()) {
      finished();
      return;
    }
  } catch (...) {
    finished();
    sink_.abandon();
    throw;
  }
  finished();
  sink_.abandon();
}

void PrinterStream::abandon() noexcept {
  if (!begun_) {
    joined_ = false;
    used_ = 0;
    return;
  }
  try {
    // What is held goes out, as far as a destination that can stall takes
    // it now; the others take it all.
    while (opened_ && sendHeld() && used_ > 0) {
    }
  } catch (...) {
    // The destination refused: what it took before stays.
  }
  finished();
  sink_.abandon();
}

void PrinterStream::finished() {
  joined_ = false;
  begun_ = false;
  opened_ = false;
  stopped_ = false;
  used_ = 0;
  limit_ = 0;
  capacity_ = kBufferSize;
}

}  // namespace tk
