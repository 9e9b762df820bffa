/*
 * Keeps bytes in a file reachable only through its descriptor, so its space is freed when the last
 * descriptor closes.
 */
#include "destinations/spool_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tk {

void failSpool(Location location, const std::string& what, SpoolPurpose purpose) {
  // Saved first, as building the message below may change errno.
  int err = errno;
  fail(errorCodeFromErrno(err), location,
       what + " the printout " + purpose.words + ": " + std::strerror(err));
}

int makeSpool(SpoolPurpose purpose) {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                     "/thornkeeper-" + purpose.name + "-XXXXXX";
  // Fills in the X's within `name` itself, so the unlink gets the real path.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) failSpool(Location::kPrinterOpen, "cannot keep (" + name + ")", purpose);
  ::unlink(name.c_str());
  return fd;
}

void appendToSpool(int spool, const char* data, std::size_t size, SpoolPurpose purpose) {
  // A write may be short: if 4 of 10 bytes went, the next sends 6 from data + 4.
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(spool, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failSpool(Location::kPrinterWrite, "cannot keep", purpose);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace tk
