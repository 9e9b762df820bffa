// What the print helper (thornkeeper-print) tells the program about a
// printout, on its status pipe: one line per event, in the text form that
// docs/print-helper.md describes. The helper writes these lines with the
// *Line functions; the program reads them back with StatusReader and
// parseStatusLine. Pure: no descriptors, no clock.
#ifndef THORNKEEPER_PRINTER_HELPER_PROTOCOL_H_
#define THORNKEEPER_PRINTER_HELPER_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "printer/print_options.h"

namespace tk {

// The protocol's version, in the helper's first line ("TKPRINT 1"). A
// program and a helper of different versions refuse each other.
constexpr int kHelperProtocolVersion = 1;
// The longest status line, its line end included; a longer one is garbage.
constexpr std::size_t kLongestStatusLine = 1024;
// At most this much status text comes in one printout; more is a flood.
constexpr std::size_t kMostStatusBytes = 256 * 1024;

// The timings that the program and the helper keep, in milliseconds, in one
// table so that their order holds: the helper's own deadlines end a printout
// with its cause before the program gives up on a silent helper, and a
// helper told to end ends by itself before it is killed. The program's
// tests shorten its part; the helper always keeps the table.
struct HelperTimings {
  // -- Kept by the helper.
  // A print service or printer that answers nothing for this long (a
  // connection, a request) ends the printout: error 24.
  int answer = 30000;
  // The bound on a whole request, a little past `answer`, for a reply that
  // keeps coming.
  int request = 32000;
  // Processor time one library call may use: more is a reply without end.
  int callProcessor = 2000;
  // How often a wait inside the print service's library looks up, so that
  // a signal is seen soon.
  int waitStep = 100;
  // While it waits, the helper says so this often.
  int waitNote = 10000;
  // How often the helper's watchdog looks at the call under way.
  int watchTick = 100;
  // After SIGTERM, the helper ends within this, whatever it is doing.
  int endWithin = 300;
  // The steps of the one connection attempt that tells why a printer was
  // not reached.
  int connectStep = 100;
  int connectSteps = 10;

  // -- Kept by the program.
  // After a stop, how long a print queue or printer has to take the rest
  // of what was sent and finish, and how long a PDF may take nothing,
  // before the helper is told to cancel (SIGTERM).
  int stopGrace = 400;
  // How long a helper told to cancel has before it is killed.
  int cancel = 500;
  // How long a helper left to finish a printout has when the program ends,
  // and one that said done has to end before it is killed.
  int abandon = 500;
  // A helper that says nothing and takes nothing for this long is hung:
  // it is killed and the printout fails (error 24).
  int silence = 35000;
};
inline constexpr HelperTimings kHelperTimings{};

static_assert(kHelperTimings.request > kHelperTimings.answer,
              "a reply that keeps coming is cut after the answer's deadline");
static_assert(kHelperTimings.silence > kHelperTimings.request,
              "the helper's own deadlines end a silent request before the program gives up");
static_assert(kHelperTimings.waitNote * 2 < kHelperTimings.silence,
              "a helper that waits says so twice before the program's deadline");
static_assert(kHelperTimings.callProcessor < kHelperTimings.answer,
              "a reply without end is cut before the answer's deadline");
static_assert(kHelperTimings.connectStep * kHelperTimings.connectSteps < kHelperTimings.answer,
              "telling why a printer was not reached stays inside the answer's deadline");
static_assert(kHelperTimings.waitStep < kHelperTimings.endWithin &&
                  kHelperTimings.watchTick < kHelperTimings.endWithin &&
                  kHelperTimings.connectStep < kHelperTimings.endWithin,
              "a helper's waits look up often enough to end within its bound after SIGTERM");
static_assert(kHelperTimings.endWithin < kHelperTimings.cancel,
              "a helper told to cancel ends by itself before the program kills it");
static_assert(kHelperTimings.endWithin < kHelperTimings.abandon,
              "a helper left to finish at the program's end may still cancel by itself");
static_assert(kHelperTimings.stopGrace + kHelperTimings.cancel <= 1000,
              "after a stop, a printer that takes nothing is given up within a second");

enum class StatusKind {
  kHello,  // "TKPRINT <version>": always the first line
  kReady,  // "ready": the destination is open and takes the printout
  kJob,    // "job <id> [<where>]": the print job's number, and the queue or printer it is at
  kWait,   // "wait <what>": waiting for <what> (a printer, a queue, a service)
  kNote,   // "note <text>": a remark for the user that fails nothing (a setting not used)
  kDone,   // "done": the printout is complete at the destination
  kFail,   // "fail <code> <location> <cause>": the printout failed
  kBad,    // none of these: the line is garbage
};

struct StatusEvent {
  StatusKind kind = StatusKind::kBad;
  int number = 0;  // kHello: the version; kJob: the job's number
  std::string
      text;  // kJob: where; kWait: what; kNote: the remark; kFail: the cause; kBad: what is wrong
  ErrorCode code = ErrorCode::kDeviceFault;  // kFail
  Location location = Location::kPrinterOpen;
};

// One line without its line end.
StatusEvent parseStatusLine(std::string_view line);

// The lines the helper writes, each with its line end. Control codes and
// backslashes in a text are escaped (\x0A, \\), which the reader undoes,
// and a text is cut to fit one line.
std::string helloLine();
std::string readyLine();
// `where`: the queue's name or the printer's address, as the job is known
// there ("office" of job office-12); may be empty.
std::string jobLine(int id, std::string_view where = {});
std::string waitLine(std::string_view what);
std::string noteLine(std::string_view text);
std::string doneLine();
std::string failLine(ErrorCode code, Location location, std::string_view cause);

// Splits the bytes of the status pipe into lines as they arrive, in any
// pieces.
class StatusReader {
 public:
  // Takes bytes read from the pipe. False once the helper has sent more
  // than kMostStatusBytes in all: a flood, and nothing more is taken.
  bool feed(std::string_view bytes);
  // The next complete line, without its line end; a line longer than
  // kLongestStatusLine comes out as a kBad-making line of its first part.
  std::optional<std::string> nextLine();
  // Bytes of a last line that has no line end yet.
  bool partial() const { return !pending_.empty(); }

 private:
  std::string pending_;
  std::size_t total_ = 0;
};

// One printout as the program asks the helper for it, on its command line:
//   thornkeeper-print --status-fd FD --title TITLE --copies N [--parent-pid PID]
//                     [-o NAME=VALUE]... [--widest-line N]
//                     [--part PAGE:NAME]... [--data-folder DIR] -- DESTINATION
struct HelperJob {
  std::string destination;  // a queue ("" for the default), an ipp(s):// address or a .pdf path
  std::string title;
  PrintOptions options;
  int widestLine = 0;  // for a PDF: the printout's widest line; 0 when not known
  int statusFd = -1;   // the helper's end of the status pipe
  // The program's process id: the helper ends once its parent is another.
  // 0: whichever process is its parent when it starts (a helper run by hand).
  int parentPid = 0;
};

// The words after the program's name.
std::vector<std::string> helperArguments(const HelperJob& job);
// Empty when `args` are not a job's; `error` then says why.
std::optional<HelperJob> parseHelperArguments(const std::vector<std::string>& args,
                                              std::string& error);

}  // namespace tk

#endif  // THORNKEEPER_PRINTER_HELPER_PROTOCOL_H_
