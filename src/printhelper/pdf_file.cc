/*
 * Writes a printout into a pending replacement file through one buffer. create() begins the file,
 * append() fills the buffer and empties it when full, and commit() writes the rest and puts the
 * file in place. A failed write is only noted in error_, since append() may not throw, and
 * commit() turns it into a Failure.
 */
#include "printhelper/pdf_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tk {
namespace {

[[noreturn]] void failWith(int err, Location location, const std::string& path) {
  fail(errorCodeFromErrno(err), location, path + ": " + std::strerror(err));
}

}  // namespace

void PdfFile::create() {
  discard();
  if (int err = file_.begin(path_); err != 0) {
    if (file_.missingFolder()) {
      fail(ErrorCode::kPathNotFound, Location::kPrinterOpen, path_ + ": no such folder");
    }
    failWith(err, Location::kPrinterOpen, path_);
  }
  // Needs the file begun, as it asks file_ what stands at the name.
  refuseKept(Location::kPrinterOpen);
  begun_ = true;
  buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
  used_ = 0;
  error_ = 0;
}

// The file replaced is looked at as it stood at the start and again just
// before it is replaced, a FIFO or device on its open descriptor.
void PdfFile::refuseKept(Location location) {
  std::string why;
  if (file_.inPlace()) {
    why = kept_.refusal(file_.fd(), true);
  } else {
    std::string name;
    if (const struct stat* old = file_.replaced()) name = kept_.dataFileOf(*old);
    struct stat now {};
    // A second look only when the first found nothing: it catches a data file linked to the name
    // since the start.
    if (name.empty() && file_.standing(now)) name = kept_.dataFileOf(now);
    if (!name.empty()) why = name + ", one of the program's data files";
  }
  if (why.empty()) return;
  discard();
  fail(ErrorCode::kBadFileMode, location, path_ + " is " + why);
}

bool PdfFile::append(const unsigned char* data, std::size_t size) noexcept {
  if (!begun_ || error_ != 0) return false;
  while (size > 0) {
    // A buffer filled exactly waits for the next byte or for commit(), so its write error may
    // first show there.
    if (used_ == kBufferSize && !flush()) return false;
    std::size_t take = std::min(size, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
  }
  return true;
}

bool PdfFile::flush() noexcept {
  error_ = file_.write(buffer_.get(), used_);
  used_ = 0;
  return error_ == 0;
}

void PdfFile::commit() {
  if (!begun_) fail(ErrorCode::kInternal, Location::kPrinterClose, path_ + ": no file begun");
  // error_ is tested first because flush() would overwrite the earlier errno.
  if (error_ != 0 || !flush()) failCommit(error_);
  refuseKept(Location::kPrinterClose);
  if (int err = file_.commit(); err != 0) failCommit(err);
  begun_ = false;
  buffer_.reset();
}

void PdfFile::failCommit(int err) {
  discard();
  failWith(err == 0 ? EIO : err, Location::kPrinterClose, path_);
}

// Leaves error_ alone, so error() still tells the cause after a failed commit(); create() clears
// it.
void PdfFile::discard() noexcept {
  file_.discard();
  begun_ = false;
  buffer_.reset();
  used_ = 0;
}

}  // namespace tk
