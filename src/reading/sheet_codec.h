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
  int line = 0;    // from 1
  int column = 0;  // from 1, in characters
  std::string message;
};

// UTF-8 text (LF or CR LF line ends; U+000C is a stored page break) to the
// bytes of a sheet file. A last line without a line end is stored without a
// line-end marker. Gives the first character that cannot be stored.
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
  // Appends the UTF-8 text of `bytes` to `out`.
  void decode(std::string_view bytes, std::string& out);
  // Writes the text to `out`, which has room for maxTextSize(bytes.size());
  // gives its size.
  std::size_t decode(std::string_view bytes, char* out);
  static constexpr std::size_t maxTextSize(std::size_t bytes) {
    return SheetTextStyle::maxText(bytes);
  }

 private:
  TextCursor cursor_;
};

struct SheetFault {
  std::uint64_t position = 0;  // from 1
  std::string message;
};
// Every break of the writing rules, with its byte position.
std::vector<SheetFault> checkSheet(std::string_view bytes);

}  // namespace tk

#endif  // THORNKEEPER_READING_SHEET_CODEC_H_
