#include "printhelper/connect_cause.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/signals.h"
#include "printer/helper_protocol.h"

namespace tk {
namespace {

// The attempt's bound, in steps short enough that a signal is seen soon.
constexpr int kStepMs = kHelperTimings.connectStep;
constexpr int kSteps = kHelperTimings.connectSteps;

// The error of one connection attempt to `address`: 0 when it is taken,
// -1 when it is still waited for.
int tryConnect(const addrinfo& address) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) err = errno;
  for (int step = 0; err == EINPROGRESS && step < kSteps && endingSignal() == 0; ++step) {
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, kStepMs) == 1) {
      socklen_t size = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    }
  }
  ::close(fd);
  return err == EINPROGRESS ? -1 : err;
}

}  // namespace

ConnectCause connectCause(const std::string& host, int port) {
  // An IPv6 address may come in its brackets, "[::1]".
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int looked = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (looked == EAI_NONAME || looked == EAI_NODATA) {
    return {ConnectFailure::kUnknownHost, gai_strerror(looked)};
  }
  if (looked != 0) {
    return {ConnectFailure::kLookupFailed,
            looked == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(looked)};
  }
  // The first address's error, unless a later one is taken or refuses: a
  // refusal anywhere is what the user can act on.
  int chosen = 0;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    int err = tryConnect(*address);
    bool telling = err <= 0 || err == ECONNREFUSED;
    if (telling || address == found) chosen = err;
    if (telling || endingSignal() != 0) break;
  }
  ::freeaddrinfo(found);
  if (chosen == ECONNREFUSED) return {ConnectFailure::kRefused, std::strerror(chosen)};
  if (chosen > 0) return {ConnectFailure::kOther, std::strerror(chosen)};
  return {};
}

std::string connectFailureWords(const std::string& host, const ConnectCause& cause) {
  switch (cause.failure) {
    case ConnectFailure::kUnknownHost:
      return "cannot be found: its host name \"" + host + "\" is unknown";
    case ConnectFailure::kLookupFailed:
      return "cannot be found: its host name \"" + host + "\" could not be looked up (" +
             cause.cause + ")";
    case ConnectFailure::kRefused:
      return "refused the connection";
    case ConnectFailure::kOther:
      return "cannot be reached: " + cause.cause;
    case ConnectFailure::kNone:
      break;
  }
  return {};
}

}  // namespace tk
