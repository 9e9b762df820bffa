#include "destinations/session_pdf_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "destinations/spool_file.h"

namespace tk {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::string SessionPdfSink::documentTitle(const std::string& title) const {
  if (kept_.empty()) return title;
  // "Thornkeeper rules, character sheet": the program's name once.
  constexpr std::string_view kName = "Thornkeeper ";
  auto shortened = [&](const std::string& each) {
    return each.rfind(kName, 0) == 0 ? each.substr(kName.size()) : each;
  };
  std::string joined = kept_.front().title;
  for (std::size_t i = 1; i < kept_.size(); ++i) joined += ", " + shortened(kept_[i].title);
  return joined + ", " + shortened(title);
}

SessionPdfSink::SessionPdfSink(PrintOptions options, int pageLines, MakeDestination make)
    : options_(std::move(options)),
      pageLines_(pageLines),
      make_(std::move(make)),
      current_(make_(options_)) {}

SessionPdfSink::~SessionPdfSink() {
  abandon();
  if (spool_ >= 0) ::close(spool_);
}

void SessionPdfSink::begin(const std::string& title, int widestLine) {
  if (spool_ < 0) spool_ = makeSpool(kSessionSpool);
  const int copies = std::max(1, options_.copies);
  PrintOptions one = options_;
  one.copies = 1;
  std::uint64_t pagesBefore = 0;
  for (const Kept& kept : kept_) {
    one.parts.push_back({pagesBefore + 1, kept.title});
    pagesBefore += kept.pages * copies;
  }
  if (!kept_.empty()) one.parts.push_back({pagesBefore + 1, title});
  current_ = make_(one);
  now_ = {::lseek(spool_, 0, SEEK_END), 0, title, 0, widestLine};
  if (now_.offset < 0) failSpool(Location::kPrinterOpen, "cannot keep", kSessionSpool);
  pages_ = PageSplitter(pageLines_);
  queue_.clear();
  chunkSize_ = chunkSent_ = 0;
  for (const Kept& kept : kept_) queueCopies(kept, copies);
  copiesQueued_ = false;
  handedOver_ = false;
  begun_ = true;
}

void SessionPdfSink::queueCopies(const Kept& kept, int copies) {
  for (int copy = 0; copy < copies; ++copy) queue_.push_back({kept.offset, kept.size});
}

bool SessionPdfSink::tryOpen(const std::string& title, int widestLine) {
  if (!begun_) begin(title, widestLine);
  // The whole document is laid out for the widest line of the session.
  int widest = widestLine;
  for (const Kept& kept : kept_) widest = std::max(widest, kept.widestLine);
  try {
    return current_->tryOpen(documentTitle(title), widest);
  } catch (...) {
    abandon();
    throw;
  }
}

bool SessionPdfSink::sendQueued() {
  if (chunk_.empty()) chunk_.resize(kChunk);
  while (!queue_.empty() || chunkSent_ < chunkSize_) {
    if (chunkSent_ == chunkSize_) {
      Segment& next = queue_.front();
      std::size_t want = std::min(next.size, chunk_.size());
      ssize_t n = ::pread(spool_, chunk_.data(), want, next.offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        failSpool(Location::kPrinterWrite, "cannot read back", kSessionSpool);
      }
      chunkSize_ = static_cast<std::size_t>(n);
      chunkSent_ = 0;
      next.offset += n;
      next.size -= chunkSize_;
      if (next.size == 0) queue_.erase(queue_.begin());
    }
    chunkSent_ += current_->writeSome(chunk_.data() + chunkSent_, chunkSize_ - chunkSent_);
    if (chunkSent_ < chunkSize_) return false;
  }
  return true;
}

std::size_t SessionPdfSink::writeSome(const char* data, std::size_t size) {
  if (!sendQueued()) return 0;
  std::size_t took = current_->writeSome(data, size);
  appendToSpool(spool_, data, took, kSessionSpool);
  for (std::size_t i = 0; i < took; ++i) pages_.take(data[i]);
  now_.size += took;
  return took;
}

bool SessionPdfSink::tryClose() {
  try {
    if (!closeCurrent()) return false;
  } catch (...) {
    // A printout that fails at its end is no part of the session: the next
    // one goes on from the printouts before it.
    copiesQueued_ = handedOver_ = false;
    abandon();
    throw;
  }
  keep();
  return true;
}

void SessionPdfSink::keep() {
  now_.pages = pages_.pages();
  kept_.push_back(now_);
  begun_ = false;
  handedOver_ = false;
}

bool SessionPdfSink::closeCurrent() {
  if (!sendQueued()) return false;
  if (!copiesQueued_) {
    copiesQueued_ = true;
    queueCopies(now_, std::max(1, options_.copies) - 1);
    if (!sendQueued()) return false;
  }
  handedOver_ = true;
  return current_->tryClose();
}

void SessionPdfSink::abandon() noexcept {
  if (!begun_) return;
  if (copiesQueued_ && !handedOver_) {
    // Stopped while its copies went out: the printout ends where the stop
    // fell, as a stop during its pages ends it.
    queue_.clear();
    chunkSent_ = chunkSize_ = 0;
    handedOver_ = true;
    try {
      current_->tryClose();
    } catch (...) {
      handedOver_ = false;
    }
  }
  current_->abandon();
  // Given up while its end was awaited (S then): the destination had all
  // of it and may have made the document already. The next printout holds
  // it either way, so that no printout the file showed is lost.
  if (handedOver_) {
    keep();
    return;
  }
  begun_ = false;
  // What the printout sent is not the session's: the next one goes on from
  // the printouts before it.
  if (spool_ >= 0 && ::ftruncate(spool_, now_.offset) != 0) {
    // Left as it is: the next printout sends only what kept_ names.
  }
}

}  // namespace tk
