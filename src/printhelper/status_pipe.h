// The print helper's side of its status pipe: where the lines of
// printer/helper_protocol.h go. Until setStatusPipe is called (in the unit
// tests), lines go nowhere.
#ifndef THORNKEEPER_PRINTHELPER_STATUS_PIPE_H_
#define THORNKEEPER_PRINTHELPER_STATUS_PIPE_H_

#include <string>

namespace tk {

void setStatusPipe(int fd);
// The pipe's descriptor; -1 when not set.
int statusPipe();
// Writes the whole line, waiting for the pipe if it must; a program that
// has gone away is not waited for (the write fails, and is dropped).
void sendStatus(const std::string& line);

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_STATUS_PIPE_H_
