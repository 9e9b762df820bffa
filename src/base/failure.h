// A failure: an operation that could not complete. It carries an error code
// (what kind of failure) and a location (which step of the program), and goes
// to the armed trap. This is the program's only exception type.
#ifndef THORNKEEPER_BASE_FAILURE_H_
#define THORNKEEPER_BASE_FAILURE_H_

#include <iosfwd>
#include <string>

namespace tk {

// One fixed number per kind of failure. The numbers follow the error numbers
// that users of PC text programs already know; docs/errors.md lists them.
enum class ErrorCode : int {
  kInternal = 5,        // an argument the program never passes
  kDeviceTimeout = 24,  // the printer did not take output in time
  kDeviceFault = 25,    // the printer or print service refused the job
  kOutOfPaper = 27,     // the printer's queue is not accepting jobs
  kFileNotFound = 53,   // a data file does not exist in its folder
  kBadFileMode = 54,    // a data file or the printer file is a folder, or
                        // a data file is not a regular file, or the
                        // printer file is a data file being read
  kDeviceIo = 57,       // a read or write failed
  kDiskFull = 61,       // the destination has no room
  kPastEnd = 62,        // a data file became shorter while being read
  kPermissionDenied = 70,
  kPathNotFound = 76,   // a path cannot be followed: a folder on the way is
                        // missing or a file, or symbolic links loop
  kEndedBySignal = 98,  // a signal ends the program (status 128 + its number)
  kTerminalGone = 99,   // the terminal went away: the program ends
};

// One fixed number per place in the program that can fail.
enum class Location : int {
  kConsole = 11,       // drawing to the terminal
  kKeyboard = 12,      // reading a key
  kArguments = 13,     // a routine called with arguments outside the screen
  kSheetOpen = 31,     // opening the chosen sheet file
  kSheetRead = 32,     // fetching a sheet byte by its position
  kInstructOpen = 41,  // opening INSTRUCT.DOC
  kInstructRead = 42,  // reading a line of INSTRUCT.DOC
  kCatalogOpen = 43,   // opening CATALOG
  kCatalogRead = 44,   // reading a line of CATALOG
  kPrinterOpen = 51,   // starting a printout at the printer
  kPrinterWrite = 52,  // sending output to the printer
  kPrinterClose = 53,  // finishing a printout
};

struct Failure {
  ErrorCode code;
  Location location;
  std::string detail;  // the cause in words: for stderr, and in short on the
                       // printer-trouble screen
};

[[noreturn]] inline void fail(ErrorCode code, Location location, std::string detail = {}) {
  throw Failure{code, location, std::move(detail)};
}

// True for the failures that end the program instead of going to a trap:
// the terminal going away and a signal.
inline bool endsProgram(const Failure& failure) {
  return failure.code == ErrorCode::kTerminalGone || failure.code == ErrorCode::kEndedBySignal;
}

// The enumerator's own name ("kDeviceTimeout"), for test failures and
// traces; "?" for a number that names none.
const char* nameOf(ErrorCode code);
const char* nameOf(Location location);
// GoogleTest prints these through ADL: "kDeviceTimeout (24)" instead of the
// enum's raw bytes.
void PrintTo(ErrorCode code, std::ostream* out);
void PrintTo(Location location, std::ostream* out);

// Maps an errno value from a failed system call to an error code.
ErrorCode errorCodeFromErrno(int err);

}  // namespace tk

#endif  // THORNKEEPER_BASE_FAILURE_H_
