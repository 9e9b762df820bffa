// Data files on disk, in one folder.
#ifndef THORNKEEPER_BASE_POSIX_FILE_SYSTEM_H_
#define THORNKEEPER_BASE_POSIX_FILE_SYSTEM_H_

#include <string>

#include "base/data_file.h"

namespace tk {

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string folder) : folder_(std::move(folder)) {}
  std::unique_ptr<DataFile> open(const std::string& name, Location location) override;
  bool holds(const std::string& name) override;
  bool isDataFile(const std::string& name, const std::string& path) override;

 private:
  std::string folder_;
};

}  // namespace tk

#endif  // THORNKEEPER_BASE_POSIX_FILE_SYSTEM_H_
