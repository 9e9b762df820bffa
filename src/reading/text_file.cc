/*
 * Decides a file's character set in one pass over its bytes, then hands out its lines as UTF-8
 * through a buffer of kChunkSize bytes. Both passes read by offset, so the deciding pass leaves no
 * position to rewind. Reading a line goes through peek, which refills the buffer, has the
 * character set settled before the first fill, and turns Ctrl-Z or the end of the file into a
 * lasting -1.
 */
#include "reading/text_file.h"

#include "base/cp437.h"

namespace tk {
namespace {

constexpr char kEndOfFileMark = 26;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kLongestUtf8 = 4;

bool isContinuation(int byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

TextFileReader::TextFileReader(std::unique_ptr<DataFile> file, Location readLocation)
    : file_(std::move(file)), location_(readLocation) {}

TextFileReader::Charset TextFileReader::findCharset() {
  std::string piece(kChunkSize, '\0');
  std::string held;  // the start of a sequence that the last piece cut off
  for (std::uint64_t offset = 0;; offset += piece.size()) {
    piece.resize(kChunkSize);
    piece.resize(file_->readAt(offset, piece.data(), kChunkSize, location_));
    if (piece.empty()) return held.empty() ? Charset::kUtf8 : Charset::kCp437;
    std::string_view text = piece;
    std::size_t mark = text.find(kEndOfFileMark);
    text = text.substr(0, mark);
    // A character may straddle two reads: with E2 96 held and 91 next, the three bytes are checked
    // as one. If the end or a Ctrl-Z comes instead, the file is code page 437.
    std::string joined = held + std::string(text);
    std::string_view rest = joined;
    held.clear();
    while (!rest.empty()) {
      Utf8Step step = readUtf8(rest);
      if (step.kind == Utf8Kind::kCutOff) {
        held = rest;
        break;
      }
      if (step.kind != Utf8Kind::kCharacter) return Charset::kCp437;
      rest.remove_prefix(step.size);
    }
    if (mark != std::string_view::npos) return held.empty() ? Charset::kUtf8 : Charset::kCp437;
  }
}

bool TextFileReader::isUtf8() {
  if (charset_ == Charset::kUndecided) {
    charset_ = findCharset();
    if (charset_ == Charset::kUtf8) {
      // A byte-order mark says only that the file is UTF-8; it is not text.
      char start[3];
      if (file_->readAt(0, start, 3, location_) == 3 &&
          std::string_view(start, 3) == kByteOrderMark) {
        fileOffset_ = 3;
      }
    }
  }
  return charset_ == Charset::kUtf8;
}

int TextFileReader::peek() {
  if (ended_) return -1;
  if (index_ >= buffer_.size()) {
    // This must come before fileOffset_ is used, since it may move it to 3; the buffer is still
    // empty then, so the next line adds 0.
    isUtf8();
    fileOffset_ += buffer_.size();
    buffer_.resize(kChunkSize);
    std::size_t got = file_->readAt(fileOffset_, buffer_.data(), kChunkSize, location_);
    buffer_.resize(got);
    index_ = 0;
    if (got == 0) {
      ended_ = true;
      return -1;
    }
  }
  char c = buffer_[index_];
  if (c == kEndOfFileMark) {
    ended_ = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

bool TextFileReader::atEnd() { return peek() < 0; }

bool TextFileReader::readLinePiece(std::string& out) {
  const bool utf8 = isUtf8();
  std::size_t taken = 0;
  // From 65533 bytes taken on, only continuation bytes of a UTF-8 character already begun are
  // added. In code page 437 such a byte is a character of its own.
  while (taken < kChunkSize) {
    int c = peek();
    if (c < 0) return true;
    // A new character starts only where the whole of it fits the piece.
    if (taken + kLongestUtf8 > kChunkSize && !(utf8 && isContinuation(c))) return false;
    ++index_;
    if (c == '\n') return true;
    // This peek may refill the buffer, so the CR lives on only in c.
    if (c == '\r' && peek() == '\n') {
      ++index_;
      return true;
    }
    std::size_t before = out.size();
    if (utf8 || c < 0x80) {
      out += static_cast<char>(c);
    } else {
      appendUtf8(out, cp437Unicode(static_cast<std::uint8_t>(c)));
    }
    taken += out.size() - before;
  }
  return false;
}

}  // namespace tk
