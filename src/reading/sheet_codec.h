// Writing and checking sheet files: UTF-8 text to the scrambled sheet form
// and back. Used by the sheet tool.
#ifndef THORNKEEPER_READING_SHEET_CODEC_H_
#define THORNKEEPER_READING_SHEET_CODEC_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/sheet_text.h"

namespace tk {

struct EncodeError {
  std::int64_t line = 0;    // from 1
  std::int64_t column = 0;  // from 1, in characters, tabs expanded: the stored column
  std::string message;      // the character, its code point and what to do
};

// UTF-8 text to the bytes of a sheet file, a piece at a time, in constant
// memory. The text's line ends are LF or CR LF; a tab stands for blanks up
// to the next column after a multiple of 8, as `expand` writes them; a
// form feed (U+000C) is a stored page break; a byte-order mark at the very
// start is skipped. A last line without a line end is stored without a
// line-end marker. Every character that cannot be stored is a problem; the
// bytes go on (with "?" in its place, so later columns stay right) but are
// no sheet once a problem has been found.
class SheetEncoder {
 public:
  static constexpr std::size_t kMaxKept = 20;

  // Appends the sheet bytes of the next piece of text to `out`: at most
  // 8 bytes for each byte of text.
  void encode(std::string_view text, std::string& out);
  // The end of the text: a UTF-8 sequence or a CR still open is a problem.
  void finish(std::string& out);
  // From now on a character that code page 437 lacks, or a blank it cannot
  // store, is stored as the replacement a problem would suggest (a plain
  // quote, dash or blank, "...", the letter without its accent) instead of
  // being a problem.
  void substituteSuggested() { substituting_ = true; }
  // How many characters were so replaced.
  std::uint64_t substitutions() const { return substitutions_; }
  // How many of the problems name a replacement, which substitution would
  // have stored.
  std::uint64_t replaceableProblems() const { return replaceable_; }

  // The first kMaxKept problems, in the order of the text.
  const std::vector<EncodeError>& problems() const { return problems_; }
  std::uint64_t problemCount() const { return problemCount_; }
  // The first kMaxKept characters stored as codes that a printer device
  // obeys as controls (a sound sheet all the same), and how many in all.
  const std::vector<EncodeError>& warnings() const { return warnings_; }
  std::uint64_t warningCount() const { return warningCount_; }

 private:
  void lineEnd(std::string& out);
  void character(char32_t ch, std::string& out);
  void store(int code, std::string& out);
  // Whether the next problem is kept, and so needs its message.
  bool keeping() const { return problems_.size() < kMaxKept; }
  void problem(std::int64_t column, std::string message);
  // A problem at the next column, which holds "?" instead.
  void refuse(std::string message, std::string& out);
  // Takes the next character or line end of `text` from `i`; false when
  // the rest must wait for more text.
  bool step(std::string_view text, std::size_t& i, std::string& out);

  std::int64_t line_ = 1;
  std::int64_t column_ = 0;  // characters stored in the line so far
  bool started_ = false;     // past the place of a byte-order mark
  bool pendingCr_ = false;   // a CR ended the last piece
  std::string pending_;      // the start of a UTF-8 sequence that the last piece cut off
  std::vector<EncodeError> problems_;
  std::uint64_t problemCount_ = 0;
  std::vector<EncodeError> warnings_;
  std::uint64_t warningCount_ = 0;
  bool substituting_ = false;
  std::uint64_t substitutions_ = 0;
  std::uint64_t replaceable_ = 0;
};

// The whole text at once, for tests and small texts: the bytes, or the
// first problem and no bytes.
struct EncodeResult {
  std::string bytes;
  std::optional<EncodeError> error;
};
EncodeResult encodeSheet(std::string_view utf8);

// Sheet bytes to UTF-8: line ends as LF, page breaks as form feeds, a
// damaged byte as the replacement character's glyph.
std::string decodeSheet(std::string_view bytes);

// The same, a piece at a time, for sheets too large to hold: the phase and a
// follow byte still to skip carry over from one piece to the next.
class SheetDecoder {
 public:
  explicit SheetDecoder(BlockLoop loop = chosenDecodingLoop());
  // The block loop it runs.
  BlockLoop loop() const { return style_->loop(); }
  // Appends the UTF-8 text of `bytes` to `out`.
  void decode(std::string_view bytes, std::string& out);
  // Writes the text to `out`, which has room for maxTextSize(bytes.size());
  // gives its size.
  std::size_t decode(std::string_view bytes, char* out);
  static constexpr std::size_t maxTextSize(std::size_t bytes) {
    return SheetTextStyle::maxText(bytes);
  }

 private:
  const SheetTextStyle* style_;
  TextCursor cursor_;
};

struct SheetFault {
  std::uint64_t position = 0;  // from 1
  std::string message;
};

// Every break of the writing rules, with its byte position, a piece at a
// time: the first kMaxKept of a file told, all of them counted, so that a
// file of nothing but faults gives a report of a few lines.
class SheetChecker {
 public:
  static constexpr std::size_t kMaxKept = SheetEncoder::kMaxKept;

  // Appends the faults of the next piece of the file to `faults`, while
  // fewer than kMaxKept have been appended in all.
  void check(std::string_view bytes, std::vector<SheetFault>& faults);
  // The faults found so far, those appended included.
  std::uint64_t faultCount() const { return faultCount_; }

 private:
  void fault(std::vector<SheetFault>& faults, std::string (*message)(std::uint8_t, int),
             std::uint8_t byte);

  std::uint64_t position_ = 0;  // of the last byte looked at
  int phase_ = 0;
  bool afterMarker_ = false;  // the next byte is a follow byte
  std::uint64_t faultCount_ = 0;
};

// The whole file at once: its first SheetChecker::kMaxKept faults.
std::vector<SheetFault> checkSheet(std::string_view bytes);

}  // namespace tk

#endif  // THORNKEEPER_READING_SHEET_CODEC_H_
