#include "reading/text_file.h"

namespace tk {

constexpr char kEndOfFileMark = 26;

TextFileReader::TextFileReader(std::unique_ptr<DataFile> file, Location readLocation)
    : file_(std::move(file)), location_(readLocation) {}

int TextFileReader::peek() {
  if (ended_) return -1;
  if (index_ >= buffer_.size()) {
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
  std::size_t taken = 0;
  while (taken < kChunkSize) {
    int c = peek();
    if (c < 0) return true;
    ++index_;
    if (c == '\n') return true;
    if (c == '\r' && peek() == '\n') {
      ++index_;
      return true;
    }
    out += static_cast<char>(c);
    ++taken;
  }
  return false;
}

}  // namespace tk
