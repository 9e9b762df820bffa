/*
 * Gives error codes and locations their names for test failures and traces, and sorts errno values
 * into error codes. The name switches have no default, so a compiler that warns of unhandled
 * enumerators can point at a new one left out. None of these functions keeps state or reads errno
 * itself.
 */
#include "base/failure.h"

#include <cerrno>
#include <ostream>

namespace tk {

const char* nameOf(ErrorCode value) {
  switch (value) {
    case ErrorCode::kInternal:
      return "kInternal";
    case ErrorCode::kDeviceTimeout:
      return "kDeviceTimeout";
    case ErrorCode::kDeviceFault:
      return "kDeviceFault";
    case ErrorCode::kOutOfPaper:
      return "kOutOfPaper";
    case ErrorCode::kFileNotFound:
      return "kFileNotFound";
    case ErrorCode::kBadFileMode:
      return "kBadFileMode";
    case ErrorCode::kDeviceIo:
      return "kDeviceIo";
    case ErrorCode::kDiskFull:
      return "kDiskFull";
    case ErrorCode::kPastEnd:
      return "kPastEnd";
    case ErrorCode::kPermissionDenied:
      return "kPermissionDenied";
    case ErrorCode::kPathNotFound:
      return "kPathNotFound";
    case ErrorCode::kEndedBySignal:
      return "kEndedBySignal";
    case ErrorCode::kTerminalGone:
      return "kTerminalGone";
  }
  return "?";
}

// The number follows the name so that a value without one can still be told apart: 1 prints as "?
// (1)".
void PrintTo(ErrorCode value, std::ostream* out) {
  *out << nameOf(value) << " (" << static_cast<int>(value) << ")";
}

const char* nameOf(Location value) {
  switch (value) {
    case Location::kConsole:
      return "kConsole";
    case Location::kKeyboard:
      return "kKeyboard";
    case Location::kArguments:
      return "kArguments";
    case Location::kSheetOpen:
      return "kSheetOpen";
    case Location::kSheetRead:
      return "kSheetRead";
    case Location::kInstructOpen:
      return "kInstructOpen";
    case Location::kInstructRead:
      return "kInstructRead";
    case Location::kCatalogOpen:
      return "kCatalogOpen";
    case Location::kCatalogRead:
      return "kCatalogRead";
    case Location::kPrinterOpen:
      return "kPrinterOpen";
    case Location::kPrinterWrite:
      return "kPrinterWrite";
    case Location::kPrinterClose:
      return "kPrinterClose";
  }
  return "?";
}

void PrintTo(Location value, std::ostream* out) {
  *out << nameOf(value) << " (" << static_cast<int>(value) << ")";
}

// ENOENT alone cannot tell a missing file from a missing folder; PosixFileSystem::open looks at
// the folder first and reports kPathNotFound itself.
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
    // A quota or a file size limit counts as a full disk, even when the disk itself has room.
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
    // EIO and every value not listed above, 0 included, end here, so the result always has a name.
    default:
      return ErrorCode::kDeviceIo;
  }
}

}  // namespace tk
