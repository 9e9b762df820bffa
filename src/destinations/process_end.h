// How a process that a printer destination ran (the print helper, a
// printer command) ended, in words for a message.
#ifndef THORNKEEPER_DESTINATIONS_PROCESS_END_H_
#define THORNKEEPER_DESTINATIONS_PROCESS_END_H_

#include <string>

namespace tk {

// `waitStatus` as waitpid gives it: "exited with status 3", "was killed by
// signal 9 (SIGKILL)", or "was killed by signal 40" for a signal without a
// name.
std::string processEnd(int waitStatus);

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_PROCESS_END_H_
