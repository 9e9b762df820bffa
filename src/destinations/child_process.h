// Small pieces that the printer destinations run as processes of their own
// (a printer command, the print helper) share.
#ifndef THORNKEEPER_DESTINATIONS_CHILD_PROCESS_H_
#define THORNKEEPER_DESTINATIONS_CHILD_PROCESS_H_

#include <sys/types.h>

namespace tk {

// Closes `fd` if it is open and marks it closed (-1).
void closeFd(int& fd);

// A descriptor that becomes readable when the process ends, for the one
// wait; -1 where the system has none, and then the process is looked at on
// each wake-up instead.
int endDescriptor(pid_t pid);

// Makes writes and reads on `fd` give way instead of waiting.
void setNonBlocking(int fd);

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_CHILD_PROCESS_H_
