/*
 * Passes a printout through to the wrapped destination while spooling the bytes it took, then
 * replays the spool from its start for each remaining copy at the close. The position in the
 * replay is kept in members, so a close that returned false goes on from there when it is called
 * again. An open spool tells tryClose that the replay is not finished.
 */
#include "destinations/copies_sink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "destinations/spool_file.h"

namespace tk {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace

bool CopiesSink::tryOpen(const std::string& title, int widestLine) {
  if (opened_) abandon();
  // The spool outlives an open that returned false, so a repeated try neither makes a second one
  // nor sets the counters again.
  if (spool_ < 0) {
    spool_ = makeSpool(kCopiesSpool);
    stopped_ = false;
    copiesLeft_ = copies_ - 1;
    readBack_ = 0;
    chunkSize_ = chunkSent_ = 0;
  }
  try {
    if (!inner().tryOpen(title, widestLine)) return false;
  } catch (...) {
    dropSpool();
    throw;
  }
  opened_ = true;
  return true;
}

std::size_t CopiesSink::writeSome(const char* data, std::size_t size) {
  std::size_t took = inner().writeSome(data, size);
  // Only what the destination took is a part of the copy.
  appendToSpool(spool_, data, took, kCopiesSpool);
  return took;
}

bool CopiesSink::sendCopies() {
  if (stopped_ && inner().traits().mayStall) return true;
  if (chunk_.empty()) chunk_.resize(kCopyChunk);
  while (copiesLeft_ > 0) {
    if (chunkSent_ == chunkSize_) {
      ssize_t n = ::pread(spool_, chunk_.data(), chunk_.size(), readBack_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failSpool(Location::kPrinterClose, "cannot read back", kCopiesSpool);
      if (n == 0) {
        // Zero bytes is the end of the spool: for 3 copies the count starts at 2 and the spool is
        // read through twice.
        --copiesLeft_;
        readBack_ = 0;
        continue;
      }
      chunkSize_ = static_cast<std::size_t>(n);
      chunkSent_ = 0;
      readBack_ += n;
    }
    chunkSent_ += inner().writeSome(chunk_.data() + chunkSent_, chunkSize_ - chunkSent_);
    if (chunkSent_ < chunkSize_) return false;
  }
  return true;
}

bool CopiesSink::tryClose() {
  if (spool_ >= 0) {
    try {
      if (!sendCopies()) return false;
    } catch (...) {
      abandon();
      throw;
    }
    dropSpool();
  }
  // Until the destination has finished the printout, abandon() reaches it.
  opened_ = !inner().tryClose();
  return !opened_;
}

void CopiesSink::releaseReserve() {
  stopped_ = true;
  inner().releaseReserve();
}

void CopiesSink::abandon() noexcept {
  // After a finished close both are clear, so the destructor does not reach the destination again.
  if (spool_ < 0 && !opened_) return;
  dropSpool();
  opened_ = false;
  inner().abandon();
}

void CopiesSink::dropSpool() noexcept {
  if (spool_ >= 0) ::close(spool_);
  spool_ = -1;
}

}  // namespace tk
