/*
 * Translates in both directions between what the program and its print helper mean and the text
 * that passes between them. Status events become lines through the *Line functions; on the reading
 * side StatusReader::feed collects raw bytes, nextLine cuts them into lines and parseStatusLine
 * turns a line into a StatusEvent. A print job likewise becomes words in helperArguments and a
 * HelperJob again in parseHelperArguments. Writers and readers mirror each other, so a change to
 * an escape, a keyword or a number's range has to be made on both sides.
 */
#include "printer/helper_protocol.h"

#include <charconv>

namespace tk {
namespace {

// The trailing blank is part of the match, so "TKPRINT" alone is no greeting and ends up as an
// unknown line.
constexpr std::string_view kHello = "TKPRINT ";
// Room left on a line for a text after its keyword and numbers.
constexpr std::size_t kLongestText = kLongestStatusLine - 64;

// A whole positive decimal number without sign or leading zeros, below
// a million.
std::optional<int> number(std::string_view word) {
  // At most six digits keep the value well inside an int, and the test of the first character
  // refuses "0", "-3" and "01" before from_chars sees them.
  if (word.empty() || word.size() > 6 || word[0] < '1' || word[0] > '9') return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars stops at the first character that is no digit: for "12a" it reports success with 12
  // and `end` at the a, so `end` has to be compared as well.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// A process id: a whole positive decimal number that fits an int.
std::optional<int> processId(std::string_view word) {
  // No bound on the length here, because ids such as 4194304 have more than six digits; from_chars
  // itself reports 2147483648 as out of range.
  if (word.empty() || word[0] < '1' || word[0] > '9') return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// Splits off the first word of `rest` (up to one blank).
std::string_view firstWord(std::string_view& rest) {
  // "12 office" gives "12" and leaves "office". Without a blank the whole of `rest` is the word
  // and `rest` becomes empty, so a further call gives an empty word, which number() refuses.
  std::size_t blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return word;
}

StatusEvent bad(std::string why) {
  StatusEvent event;
  event.kind = StatusKind::kBad;
  event.text = std::move(why);
  return event;
}

// A text on one line: a control code travels as \xHH and a backslash as
// \\, which the reader undoes, so that the program gets the text as it
// was and shows it as it shows any text from outside. A text too long is
// cut before the first byte or escape that does not fit.
std::string oneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 letters, do not compare as negative and
    // get escaped where char is signed.
    auto byte = static_cast<unsigned char>(c);
    char piece[4] = {c};
    std::size_t size = 1;
    if (byte < 0x20 || byte == 0x7f) {
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = kHex[byte >> 4];
      piece[3] = kHex[byte & 0xf];
      size = 4;
    } else if (c == '\\') {
      piece[1] = '\\';
      size = 2;
    }
    // Stops at the first piece that does not fit instead of skipping it, so the result is always
    // an unbroken beginning of the text.
    if (line.size() + size > kLongestText) break;
    line.append(piece, size);
  }
  return line;
}

// Capitals only, as oneLine writes them; "\x1b" with a small b is therefore no escape and stays as
// it came.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text that oneLine wrote; anything else it could not have written
// stays as it came.
std::string fromOneLine(std::string_view line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The doubled backslash is tested first: a text that really held \x1B travels as \\x1B, and
    // taking the pair together keeps its second backslash from starting an escape.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      text += '\\';
      ++i;
    } else if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x' &&
               hexDigit(line[i + 2]) >= 0 && hexDigit(line[i + 3]) >= 0) {
      text += static_cast<char>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3]));
      i += 3;
    } else {
      text += line[i];
    }
  }
  return text;
}

StatusEvent parseFail(std::string_view rest) {
  // Code and location are read in separate statements because both calls eat from `rest`; what is
  // then left, blanks included, is the cause.
  std::optional<int> code = number(firstWord(rest));
  std::optional<int> location = number(firstWord(rest));
  if (!code || !location || rest.empty()) return bad("a failure without code, location and cause");
  StatusEvent event;
  event.kind = StatusKind::kFail;
  event.code = static_cast<ErrorCode>(*code);
  event.location = static_cast<Location>(*location);
  event.text = fromOneLine(rest);
  return event;
}

}  // namespace

StatusEvent parseStatusLine(std::string_view line) {
  // `line` comes without its line end, so 1023 bytes is the longest taken. The 1024-byte pieces
  // that nextLine cuts from an overlong line are refused here.
  if (line.size() >= kLongestStatusLine) return bad("a line too long");
  StatusEvent event;
  if (line.substr(0, kHello.size()) == kHello) {
    std::optional<int> version = number(line.substr(kHello.size()));
    if (!version) return bad("a greeting without a version");
    event.kind = StatusKind::kHello;
    event.number = *version;
    return event;
  }
  std::string_view rest = line;
  std::string_view keyword = firstWord(rest);
  // The whole line is compared, not the keyword, so "ready " and "done now" are garbage.
  if (line == "ready") {
    event.kind = StatusKind::kReady;
  } else if (line == "done") {
    event.kind = StatusKind::kDone;
  } else if (keyword == "job") {
    std::optional<int> id = number(firstWord(rest));
    if (!id) return bad("a job without its number");
    event.kind = StatusKind::kJob;
    event.number = *id;
    event.text = fromOneLine(rest);
  } else if (keyword == "wait" && !rest.empty()) {
    event.kind = StatusKind::kWait;
    event.text = fromOneLine(rest);
  } else if (keyword == "note" && !rest.empty()) {
    event.kind = StatusKind::kNote;
    event.text = fromOneLine(rest);
  } else if (keyword == "fail") {
    return parseFail(rest);
  } else {
    return bad("an unknown line");
  }
  return event;
}

std::string helloLine() {
  return std::string(kHello) + std::to_string(kHelperProtocolVersion) + "\n";
}
std::string readyLine() { return "ready\n"; }
std::string jobLine(int id, std::string_view where) {
  std::string text = oneLine(where);
  // The blank is written only with a text after it: "job 12" and never "job 12 ".
  return "job " + std::to_string(id) + (text.empty() ? "" : " " + text) + "\n";
}
// Both of these need a text that is not empty, since parseStatusLine takes a bare "wait " or "note
// " as garbage.
std::string waitLine(std::string_view what) { return "wait " + oneLine(what) + "\n"; }
std::string noteLine(std::string_view text) { return "note " + oneLine(text) + "\n"; }
std::string doneLine() { return "done\n"; }

std::string failLine(ErrorCode code, Location location, std::string_view cause) {
  std::string text = oneLine(cause);
  // parseFail refuses a failure without a cause, so an empty one is filled in to keep the code and
  // location from being lost.
  if (text.empty()) text = "no cause given";
  return "fail " + std::to_string(static_cast<int>(code)) + " " +
         std::to_string(static_cast<int>(location)) + " " + text + "\n";
}

bool StatusReader::feed(std::string_view bytes) {
  // Once over the bound, the total stays over it and every later call is refused without adding to
  // it. A refused piece is dropped whole, even if its first bytes would have fitted.
  if (total_ > kMostStatusBytes) return false;
  total_ += bytes.size();
  if (total_ > kMostStatusBytes) return false;
  pending_.append(bytes);
  return true;
}

std::optional<std::string> StatusReader::nextLine() {
  std::size_t end = pending_.find('\n');
  // Below 1024 bytes a line end may still arrive, so the caller has to feed more. At 1024 without
  // one, no valid line is possible any more.
  if (end == std::string::npos && pending_.size() < kLongestStatusLine) return std::nullopt;
  if (end == std::string::npos || end >= kLongestStatusLine) {
    // No line end within the bound, whether or not one came later: what
    // came is garbage, cut at the bound, the same in any pieces.
    std::string line = pending_.substr(0, kLongestStatusLine);
    // What follows the cut stays pending and comes out as a line of its own: 1024 bytes and a line
    // end give the cut piece and then an empty line.
    pending_.erase(0, kLongestStatusLine);
    return line;
  }
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

namespace {

// "PAGE:NAME", the page a whole number from 1.
std::optional<PrintPart> partOf(const std::string& text) {
  // Splits at the first colon, so a name may hold more of them: "3:Maps: north" is page 3, "Maps:
  // north".
  std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos) return std::nullopt;
  PrintPart part;
  const char* end = text.data() + colon;
  auto [last, error] = std::from_chars(text.data(), end, part.firstPage);
  if (error != std::errc() || last != end || part.firstPage == 0) return std::nullopt;
  part.title = text.substr(colon + 1);
  return part;
}

}  // namespace

std::vector<std::string> helperArguments(const HelperJob& job) {
  std::vector<std::string> args = {"--status-fd", std::to_string(job.statusFd),
                                   "--title",     job.title,
                                   "--copies",    std::to_string(job.options.copies)};
  // 0 is left out because the parser refuses it as a value and already has it as the default; the
  // widest line below is treated the same way.
  if (job.parentPid > 0) {
    args.push_back("--parent-pid");
    args.push_back(std::to_string(job.parentPid));
  }
  for (const JobOption& option : job.options.jobOptions) {
    args.push_back("-o");
    args.push_back(option.name + "=" + option.value);
  }
  if (job.widestLine > 0) {
    args.push_back("--widest-line");
    args.push_back(std::to_string(job.widestLine));
  }
  for (const PrintPart& part : job.options.parts) {
    args.push_back("--part");
    args.push_back(std::to_string(part.firstPage) + ":" + part.title);
  }
  for (const std::string& folder : job.options.dataFolders) {
    args.push_back("--data-folder");
    args.push_back(folder);
  }
  // Marks the next word as the destination, so that an empty name or one like "-o" is not read as
  // an option.
  args.push_back("--");
  args.push_back(job.destination);
  return args;
}

std::optional<HelperJob> parseHelperArguments(const std::vector<std::string>& args,
                                              std::string& error) {
  HelperJob job;
  bool titled = false;
  std::size_t at = 0;
  // Moves `at` on to the value, and the loop's own step then moves to the next name. "--"
  // therefore ends the options only where a name is expected; a title of "--" is still a title.
  auto value = [&](const std::string& name) -> const std::string* {
    if (at + 1 >= args.size()) {
      error = name + " needs a value";
      return nullptr;
    }
    return &args[++at];
  };
  for (; at < args.size() && args[at] != "--"; ++at) {
    const std::string& name = args[at];
    const std::string* given = value(name);
    if (given == nullptr) return std::nullopt;
    std::optional<int> count = number(*given);
    // number() refuses 0, yet 0 is a valid descriptor, so it is let in by its text and value_or
    // supplies it.
    if (name == "--status-fd" && (*given == "0" || count)) {
      job.statusFd = count.value_or(0);
    } else if (name == "--title") {
      job.title = *given;
      titled = true;
    } else if (name == "--copies" && count) {
      job.options.copies = *count;
    } else if (name == "--parent-pid" && processId(*given)) {
      job.parentPid = *processId(*given);
    } else if (name == "--widest-line" && count) {
      job.widestLine = *count;
    } else if (name == "--part" && partOf(*given)) {
      job.options.parts.push_back(*partOf(*given));
    } else if (name == "--data-folder" && !given->empty()) {
      job.options.dataFolders.push_back(*given);
    } else if (name == "-o" && given->find('=') != std::string::npos && (*given)[0] != '=') {
      // The first equals sign divides: "cpi=a=b" is the option cpi with the value "a=b".
      std::size_t equals = given->find('=');
      job.options.jobOptions.push_back({given->substr(0, equals), given->substr(equals + 1)});
    } else {
      error = "cannot take " + name + " " + *given;
      return std::nullopt;
    }
  }
  // Exactly "--" and one word must be left. If the loop ran out of words without meeting "--",
  // `at` equals the size and this fails too.
  if (at + 2 != args.size()) {
    error = "wants one destination after --";
    return std::nullopt;
  }
  // An empty title is allowed, so a flag records that one was given; a descriptor still at -1 was
  // never given.
  if (job.statusFd < 0 || !titled) {
    error = "wants --status-fd and --title";
    return std::nullopt;
  }
  job.destination = args[at + 1];
  return job;
}

}  // namespace tk
