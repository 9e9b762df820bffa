#include "reading/sheet_codec.h"

#include <cstdio>
#include <cstring>

#include "base/cp437.h"
#include "base/utf8_run.h"
#include "reading/scramble.h"
#include "reading/sheet_text.h"

namespace tk {
namespace {

// Decodes one UTF-8 character at `i`, advancing it; nothing if malformed.
std::optional<char32_t> nextUtf8(std::string_view text, std::size_t& i) {
  auto lead = static_cast<std::uint8_t>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  if (extra < 0 || lead > 0xF4) return std::nullopt;
  char32_t value = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return std::nullopt;
    auto byte = static_cast<std::uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
    ++i;
  }
  return value;
}

std::string describe(char32_t ch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
  return buf;
}

// The code to store for a source character, or an error message.
std::optional<int> codeFor(char32_t ch, std::string& message) {
  if (ch == U'\f') return kPageBreakCode;
  if (ch < 0x20 || ch == 0x7F) {
    message = "control character " + describe(ch) + " (write its code page 437 glyph instead)";
    return std::nullopt;
  }
  auto code = cp437FromUnicode(ch);
  if (!code) {
    message = "character " + describe(ch) + " is not in code page 437";
    return std::nullopt;
  }
  // Code 12 in a sheet is always a page break, never its glyph.
  if (*code == kPageBreakCode) {
    message =
        "character " + describe(ch) + " has code 12, which a sheet holds only as a page break";
    return std::nullopt;
  }
  return *code;
}

}  // namespace

EncodeResult encodeSheet(std::string_view utf8) {
  EncodeResult result;
  int line = 1;
  int column = 0;
  int phase = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    if (utf8[i] == '\n' || (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) {
      i += utf8[i] == '\r' ? 2 : 1;
      result.bytes += static_cast<char>(kLineEndMarker);
      result.bytes += static_cast<char>(kFollowByte);
      ++line;
      column = 0;
      phase = 0;
      continue;
    }
    ++column;
    auto fault = [&](std::string message) {
      result.bytes.clear();
      result.error = EncodeError{line, column, std::move(message)};
      return result;
    };
    auto ch = nextUtf8(utf8, i);
    if (!ch) return fault("malformed UTF-8");
    std::string message;
    auto code = codeFor(*ch, message);
    if (!code) return fault(message);
    phase = nextPhase(phase);
    if (!storable(*code, phase)) {
      return fault("character " + describe(*ch) + " (code " + std::to_string(*code) +
                   ") cannot be stored at this place in the line");
    }
    result.bytes += static_cast<char>(*code + scrambleOffset(phase));
  }
  return result;
}

namespace {

// A page break is a form feed in the text; every other code is its glyph.
char32_t decodedUnicode(std::uint8_t code) {
  return code == kPageBreakCode ? U'\f' : cp437Unicode(code);
}

const Utf8RunTable kDecodedUtf8(decodedUnicode);
const SheetTextStyle kDecodedText(kDecodedUtf8, "\n", 0, false);

}  // namespace

void SheetDecoder::decode(std::string_view bytes, std::string& out) {
  std::size_t start = out.size();
  out.resize(start + maxTextSize(bytes.size()));
  out.resize(start + decode(bytes, out.data() + start));
}

std::size_t SheetDecoder::decode(std::string_view bytes, char* out) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  constexpr std::size_t kSlack = SheetTextStyle::kReadSlack;
  std::size_t body = bytes.size() > kSlack ? bytes.size() - kSlack : 0;
  TextRun run = kDecodedText.write(data, body, cursor_, {}, out);
  // The last bytes from a copy that may be read past them.
  std::uint8_t tail[2 * kSlack] = {};
  std::memcpy(tail, data + body, bytes.size() - body);
  run = kDecodedText.write(tail, bytes.size() - body, cursor_, {}, run.end);
  return static_cast<std::size_t>(run.end - out);
}

std::string decodeSheet(std::string_view bytes) {
  std::string out;
  SheetDecoder().decode(bytes, out);
  return out;
}

std::vector<SheetFault> checkSheet(std::string_view bytes) {
  std::vector<SheetFault> faults;
  int phase = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(bytes[i]);
    std::uint64_t position = i + 1;
    if (byte == kLineEndMarker) {
      phase = 0;
      if (i + 1 < bytes.size() && static_cast<std::uint8_t>(bytes[i + 1]) == kLineEndMarker) {
        faults.push_back({position + 1, "the byte after a line-end marker is 255"});
      }
      ++i;
      continue;
    }
    phase = nextPhase(phase);
    if (byte < scrambleOffset(phase)) {
      faults.push_back({position, "stored byte " + std::to_string(byte) + " is below the offset " +
                                      std::to_string(scrambleOffset(phase)) + " of phase " +
                                      std::to_string(phase)});
    }
  }
  return faults;
}

}  // namespace tk
