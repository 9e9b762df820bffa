// The print helper's side of its status pipe: where the lines of
// printer/helper_protocol.h go. Until setStatusPipe is called (in the unit
// tests), lines go nowhere.
#ifndef THORNKEEPER_PRINTHELPER_STATUS_PIPE_H_
#define THORNKEEPER_PRINTHELPER_STATUS_PIPE_H_

#include <string>

#include "base/kept_files.h"

namespace tk {

void setStatusPipe(int fd);
// The pipe's descriptor; -1 when not set.
int statusPipe();
// Writes the whole line, waiting for the pipe if it must; a program that
// has gone away is not waited for (the write fails, and is dropped). With
// a trace open, the line goes there too.
void sendStatus(const std::string& line);

// The variable that names a file where a run of the helper is traced.
constexpr const char* kTraceVariable = "THORNKEEPER_PRINT_TRACE";
// Appends this run's trace to `path`: a line with the helper's arguments
// (as given: shown as messages show them, passwords masked),
// every status line it sends ("status: ..."), and its own standard error,
// which is made the file. Why not, with nothing written, when the file
// cannot be opened or is one of the `kept` files (a sheet); empty when the
// trace is open.
std::string startTrace(const std::string& path, const std::string& arguments,
                       const KeptFiles& kept);

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_STATUS_PIPE_H_
