// Guards the print helper against library calls that never return: a reply
// without end (header lines forever) keeps libcups reading, and it never
// asks whether to go on waiting. A timer looks every 100 ms at the call
// under way from a thread of its own; past its bounds the helper tells the
// program why on its status pipe and ends at once. It also makes sure a helper told to end
// (SIGTERM) ends within 0.3 s, whatever it is doing.
#ifndef THORNKEEPER_PRINTHELPER_WATCHDOG_H_
#define THORNKEEPER_PRINTHELPER_WATCHDOG_H_

#include <string>

#include "printer/helper_protocol.h"

namespace tk {

// Processor time a call may use: waiting for a printer costs next to none,
// so a call that uses this much is reading a reply without end.
constexpr int kCallProcessorMs = kHelperTimings.callProcessor;
// After a signal that ends the helper, how long it may take to cancel.
constexpr int kEndWithinMs = kHelperTimings.endWithin;

// Starts the watchdog's thread, which takes no signals.
void startWatchdog();

// Until stopWatching(), the call under way may last `seconds` (0: as long
// as it likes) and use kCallProcessorMs of processor time. Past the first,
// `lateLine` goes to the status pipe, past the second `endlessLine`, and
// the helper ends with status 1.
void watchCall(int seconds, const std::string& lateLine, const std::string& endlessLine);
void stopWatching();
// The call under way is making progress (a printer takes the document,
// however slowly): its time starts anew.
void stillGoing();

// Set once a signal ends the helper: libcups' connection attempts look at it.
int* cancelFlag();

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_WATCHDOG_H_
