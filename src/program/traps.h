// The two error traps: exactly one is armed from start-up on, and every
// failure goes to it.
#ifndef THORNKEEPER_PROGRAM_TRAPS_H_
#define THORNKEEPER_PROGRAM_TRAPS_H_

#include <string>

#include "base/failure.h"
#include "program/program.h"

namespace tk {

void armGeneralTrap(Program& program);
void armPrinterTrap(Program& program);

// Hands a failure to the armed trap. The general error trap reports it on
// row 25, waits for ENTER and gives kTitleScreen; the printer trap shows the
// printer-trouble screen, waits for a key and gives kRestart. A failure
// while the general error trap reports escapes to the caller.
Next deliverFailure(Program& program, const Failure& failure);

// The row of the printer-trouble screen that tells the cause, below its
// five fixed lines and a blank one.
inline constexpr int kCauseRow = 7;

// The cause as the printer-trouble screen shows it: the first line of the
// failure's cause as a sentence with its error code ("The print service at
// localhost:631 is not running (error 25)."), cut to fit one row.
std::string causeLine(const Failure& failure);

// The report line of the general error trap.
std::string errorReport(const Failure& failure);

// A failure in words, for standard error: the cause its step gave, then its
// code and location, as the end of one sentence ("/dev/full: No space left
// on device; error 61 at location 52."). Lines a printer command wrote to
// its standard error follow, each on a line of its own.
std::string failureSentence(const Failure& failure);

}  // namespace tk

#endif  // THORNKEEPER_PROGRAM_TRAPS_H_
