// Why a connection to a printer or print service failed, in words, asked of
// the system itself. libcups keeps no such cause: a refused connection comes
// back as "Host is down" and a host name that does not resolve leaves errno
// at "Success".
#ifndef THORNKEEPER_PRINTHELPER_CONNECT_CAUSE_H_
#define THORNKEEPER_PRINTHELPER_CONNECT_CAUSE_H_

#include <string>

namespace tk {

enum class ConnectFailure {
  kUnknownHost,   // the host name does not resolve
  kLookupFailed,  // the name could not be looked up now (no name server, ...)
  kRefused,       // nothing listens at that port
  kOther,         // unreachable, ...: `cause` says which
  kNone,          // the connection is taken now, or still waited for
};

struct ConnectCause {
  ConnectFailure failure = ConnectFailure::kNone;
  std::string cause;  // the system's own words, "" for kNone
};

// Looks `host` up and tries one connection to `port`, waiting at most about
// a second and less once an ending signal has come. Meant for after a
// failed attempt only: the connection, if it is taken, is closed at once.
ConnectCause connectCause(const std::string& host, int port);

// "refused the connection", "cannot be found: its host name \"h\" is
// unknown", ...: what follows "the printer at ..." in a message; empty for
// kNone.
std::string connectFailureWords(const std::string& host, const ConnectCause& cause);

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_CONNECT_CAUSE_H_
