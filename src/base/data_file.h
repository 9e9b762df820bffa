// Data files (sheets, instruction files) as the program reads them: bytes by
// position and a size. Failures are thrown as Failure with the caller's
// location.
#ifndef THORNKEEPER_BASE_DATA_FILE_H_
#define THORNKEEPER_BASE_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/failure.h"

namespace tk {

class DataFile {
 public:
  virtual ~DataFile() = default;
  // The size in bytes, as it was when the file was opened.
  virtual std::uint64_t size() const = 0;
  // Reads up to `count` bytes from `offset` (from 0). Gives how many were
  // read: fewer only at the end of the file as it stands now.
  virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count,
                             Location location) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a data file by its name, looked up in the data folder as the name
  // stands. Throws Failure at `location` when it does not exist or cannot be
  // read.
  virtual std::unique_ptr<DataFile> open(const std::string& name, Location location) = 0;
  // True when the folder has an entry of that name that is not a folder: a
  // file that open then reads or refuses (one that cannot be read is still
  // held, so that another folder's copy never stands in for it unasked).
  virtual bool holds(const std::string& /*name*/) { return true; }
  // True when `path`, followed through its links, is the data file `name`
  // itself (not a copy of it): a printout appended to `path` would be
  // written into the file it reads. False when either is missing.
  virtual bool isDataFile(const std::string& /*name*/, const std::string& /*path*/) {
    return false;
  }
};

}  // namespace tk

#endif  // THORNKEEPER_BASE_DATA_FILE_H_
