/*
 * Passes a printout through to its destination while keeping the same bytes in a spool file, then
 * replays that file for the remaining copies when the printout is closed. The spool descriptor
 * doubles as the state: zero or above means a printout is in progress, and -1 makes closing and
 * abandoning do nothing.
 */
#include "destinations/copies_sink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"

namespace tk {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

[[noreturn]] void failSpool(Location location, const std::string& what) {
  // Saved first, because building the message could change errno.
  int err = errno;
  fail(errorCodeFromErrno(err), location,
       what + " the printout for its copies: " + std::strerror(err));
}

// An unnamed file: nothing is left behind, whatever way the program ends.
int makeSpool() {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                     "/thornkeeper-copies-XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) failSpool(Location::kPrinterOpen, "cannot keep (" + name + ")");
  ::unlink(name.c_str());
  return fd;
}

}  // namespace

void CopiesSink::open(const std::string& title) {
  abandon();
  // Made before the destination is opened, so a folder that cannot hold the spool fails the open
  // with no printout begun.
  spool_ = makeSpool();
  try {
    destination_->open(title);
  } catch (...) {
    dropSpool();
    throw;
  }
}

void CopiesSink::write(const char* data, std::size_t size) {
  destination_->write(data, size);
  for (std::size_t done = 0; done < size;) {
    // A write may take only part of the data, hence the loop.
    ssize_t n = ::write(spool_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failSpool(Location::kPrinterWrite, "cannot keep");
    done += static_cast<std::size_t>(n);
  }
}

void CopiesSink::sendCopy(char* buffer, std::size_t size) {
  for (off_t offset = 0;;) {
    // Reading at an explicit offset leaves the file position alone, so every copy starts at byte 0
    // without a seek.
    ssize_t n = ::pread(spool_, buffer, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failSpool(Location::kPrinterClose, "cannot read back");
    if (n == 0) return;
    destination_->write(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

void CopiesSink::close() {
  if (spool_ < 0) return;
  try {
    std::vector<char> buffer(kCopyChunk);
    // Starts at 2 because write() has already sent the first copy: with copies_ at 3, the spool is
    // replayed twice.
    for (int copy = 2; copy <= copies_; ++copy) sendCopy(buffer.data(), buffer.size());
  } catch (...) {
    abandon();
    throw;
  }
  dropSpool();
  destination_->close();
}

void CopiesSink::abandon() noexcept {
  if (spool_ < 0) return;
  dropSpool();
  destination_->abandon();
}

void CopiesSink::dropSpool() noexcept {
  if (spool_ >= 0) ::close(spool_);
  spool_ = -1;
}

}  // namespace tk
