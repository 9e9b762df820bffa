/*
 * Sorts errno values into the program's error codes, several to one code where they mean the same
 * kind of failure. A value with no case of its own counts as a failed read or write.
 */
#include "base/failure.h"

#include <cerrno>

namespace tk {

ErrorCode errorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return ErrorCode::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ErrorCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::kDiskFull;
    case EISDIR:
      return ErrorCode::kBadFileMode;
    case ETIMEDOUT:
    case EAGAIN:
      return ErrorCode::kDeviceTimeout;
    case EPIPE:
    case ENXIO:
    case ENODEV:
      return ErrorCode::kDeviceFault;
    default:
      return ErrorCode::kDeviceIo;
  }
}

}  // namespace tk
