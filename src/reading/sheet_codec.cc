#include "reading/sheet_codec.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/cp437.h"
#include "base/utf8_run.h"
#include "reading/scramble.h"
#include "reading/sheet_layout.h"
#include "reading/sheet_text.h"

namespace tk {
namespace {

constexpr int kTabStop = 8;
// Code 63 plus the largest offset, 4, is 67, so the placeholder fits in every column and refuse()
// can store it unchecked.
constexpr int kPlaceholder = '?';

// Columns 1, 2, 3, 4 have phases 1, 2, 3, 1. The column must be at least 1: column 0 would give
// phase 0, which has no offset.
int phaseOfColumn(std::int64_t column) { return static_cast<int>((column - 1) % 3) + 1; }

std::string codePoint(char32_t ch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
  return buf;
}

// Characters a message shows as they stand. The others (control codes,
// marks that join the character before them, invisible format characters)
// go by their code point alone, so that a message cannot move the cursor of
// the terminal it is read on or hide its own text.
bool showable(char32_t ch) {
  return !(ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || (ch >= 0x0300 && ch <= 0x036F) ||
           (ch >= 0x200B && ch <= 0x200F) || (ch >= 0x2028 && ch <= 0x202E) ||
           (ch >= 0x2060 && ch <= 0x206F) || ch == 0xFEFF || (ch >= 0xFFF9 && ch <= 0xFFFB) ||
           (ch >= 0xE0000 && ch <= 0xE007F));
}

// "'Ê' (U+00CA)", with `more` inside the brackets; a control code as
// "U+0007" only.
std::string describe(char32_t ch, const std::string& more = "") {
  std::string text = codePoint(ch) + more;
  if (!showable(ch)) return text;
  std::string shown = "'";
  appendUtf8(shown, ch);
  return shown + "' (" + text + ")";
}

// What code page 437 offers instead of a character that it lacks: the
// letter without its accent, plain quotes and dashes for typographic ones.
std::string_view substitute(char32_t ch) {
  // U+00C0 to U+017F; "." where the letter has no plain form.
  static constexpr std::string_view kLatin =
      "AAAAAA.CEEEEIIII.NOOOOO..UUUUY..aaaaaa.ceeeeiiii.nooooo..uuuuy.yAaAaAaCcCcCcCcDd..EeEeEeEeEe"
      "GgGgGgGgHh..IiIiIiIiI...JjKk.LlLlLl....NnNnNn...OoOoOo..RrRrRrSsSsSsSsTtTt..UuUuUuUuUuUuWwYy"
      "YZzZzZz.";
  // The table needs exactly one entry for each code from U+00C0 to U+017F: U+0160 is entry 160,
  // "S". A "." falls through to the switch, which has longer answers for some of these letters,
  // such as "OE" for U+0152.
  if (ch >= 0xC0 && ch < 0x180 && kLatin[ch - 0xC0] != '.') return kLatin.substr(ch - 0xC0, 1);
  switch (ch) {
    case 0x00B4:
    case 0x02BC:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
      return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
      return "-";
    case 0x2026:
      return "...";
    case 0x00A9:
      return "(c)";
    case 0x00AE:
      return "(R)";
    case 0x2122:
      return "TM";
    case 0x20AC:
      return "EUR";
    case 0x00D7:
      return "x";
    case 0x00D8:
    case 0x0110:
      return ch == 0x00D8 ? "O" : "D";
    case 0x00F8:
      return "o";
    case 0x0111:
      return "d";
    case 0x0131:
      return "i";
    case 0x0141:
      return "L";
    case 0x0142:
      return "l";
    case 0x0152:
      return "OE";
    case 0x0153:
      return "oe";
    default:
      return {};
  }
}

bool isBlank(char32_t ch) {
  return ch == 0x00A0 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x202F || ch == 0x205F ||
         ch == 0x3000;
}

std::string notInCodePage(char32_t ch) {
  std::string text = describe(ch) + " is not in code page 437";
  if (ch == 0xFEFF) return text + "; it is an invisible byte-order mark inside the text: delete it";
  if (isBlank(ch)) return text + "; write a plain blank instead";
  if (std::string_view plain = substitute(ch); !plain.empty()) {
    return text + "; write " + std::string(plain) + " instead";
  }
  return text + "; write a character that it has";
}

// What a problem with `ch` suggests writing instead, when it suggests a
// character: for one that code page 437 lacks, or a blank that no column
// can hold. Empty for one that is only in the wrong column.
std::string_view replacement(char32_t ch) {
  if (isBlank(ch)) return " ";  // no column holds any of them
  if (ch == 0xFEFF || cp437FromUnicode(ch)) return {};
  return substitute(ch);
}

// The first columns in which `code` can be stored, as "2, 5, 8, ...".
std::string columnsFor(int code) {
  std::string list;
  int shown = 0;
  // Ends only when six columns are found, so `code` must fit in at least one phase. Code 252 fits
  // only with offset 1, which gives 2, 5, 8, 11, 14, 17.
  for (std::int64_t column = 1; shown < 6; ++column) {
    if (!storable(code, phaseOfColumn(column))) continue;
    list += (shown++ > 0 ? ", " : "") + std::to_string(column);
  }
  return list + ", ...";
}

std::string columns(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " column" : " columns");
}

// How far `code` must move from `column` to a column that can hold it.
std::string moveAdvice(int code, std::int64_t column) {
  // The caller has found that `column` itself does not fit, and phases repeat every three columns,
  // so this search stops at 1 or 2. Code 252 in column 3 can go 2 to the right or 1 to the left;
  // in column 1 there is no room on the left, and only the right is offered.
  std::int64_t right = 1;
  while (!storable(code, phaseOfColumn(column + right))) ++right;
  std::int64_t left = 1;
  while (column - left >= 1 && !storable(code, phaseOfColumn(column - left))) ++left;
  if (column - left < 1) return "move it " + columns(right) + " to the right";
  if (left == right) return "move it " + columns(right) + " to the left or right";
  return "move it " + columns(right) + " to the right or " + columns(left) + " to the left";
}

// The code to store for `ch` in `column`; nothing when it cannot be stored.
std::optional<int> codeFor(char32_t ch, std::int64_t column) {
  // Control characters are refused even where their code has a glyph; such a code gets into a
  // sheet by writing the glyph, as whyNot() advises.
  if (ch < 0x20 || ch == 0x7F) return std::nullopt;
  std::optional<std::uint8_t> code = cp437FromUnicode(ch);
  // Code 12 in a sheet is always a page break, never its glyph.
  if (!code || *code == kPageBreakCode || !storable(*code, phaseOfColumn(column))) {
    return std::nullopt;
  }
  return *code;
}

// Why `ch` cannot be stored in `column`, and what to do.
std::string whyNot(char32_t ch, std::int64_t column) {
  // The checks from here on follow the refusals of codeFor(). A new reason to refuse there needs
  // its own message here, or the last return would name the wrong cause. The lone CR comes first
  // because the general advice for control characters would suggest a glyph for it.
  if (ch == U'\r') {
    return "a carriage return (U+000D) that is not part of a CR LF line end; end lines with LF "
           "or CR LF";
  }
  if (ch < 0x20 || ch == 0x7F) {
    std::string message = "control character " + codePoint(ch) + " cannot stand in a sheet's text";
    if (ch == 0) return message;
    std::uint8_t code = static_cast<std::uint8_t>(ch);
    return message + "; to store code " + std::to_string(code) + ", write its glyph " +
           describe(cp437Glyph(code));
  }
  std::optional<std::uint8_t> code = cp437FromUnicode(ch);
  if (!code) return notInCodePage(ch);
  if (*code == kPageBreakCode) {
    return describe(ch) +
           " has code 12, which a sheet holds only as a page break; for a page break write a "
           "form feed (U+000C)";
  }
  std::string named = describe(ch, ", code " + std::to_string(*code));
  // The smallest offset is 1, so codes 254 and 255 fit nowhere: 254 + 1 is already the line-end
  // marker. They must be turned away here, as the searches in columnsFor() and moveAdvice() would
  // never end for them.
  if (!storable(*code, 1) && !storable(*code, 2) && !storable(*code, 3)) {
    return named + " cannot be stored in any column: a stored byte is at most 254" +
           (isBlank(ch) ? "; write a plain blank instead" : "; write another character");
  }
  return named + " cannot be stored in column " + std::to_string(column) +
         "; it fits only in columns " + columnsFor(*code) + "; " + moveAdvice(*code, column);
}

std::string hexBytes(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    char buf[4];
    // The cast to an unsigned byte comes first because a plain char may be negative; 0xE2 would
    // then be widened to FFFFFFE2 and not fit the two digits the buffer has room for.
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    if (!text.empty()) text += ' ';
    text += buf;
  }
  return text;
}

// What is wrong with a malformed UTF-8 sequence; `bytes` are its bytes.
std::string malformedMessage(const Utf8Step& step, std::string_view bytes) {
  const std::string hex = hexBytes(bytes);
  const char* const kSaveAsUtf8 = "; is the text in another character set? Save it as UTF-8";
  switch (step.kind) {
    case Utf8Kind::kStray:
      return "byte " + hex + " is not UTF-8 (a continuation byte without a lead byte)" +
             kSaveAsUtf8;
    case Utf8Kind::kBadByte:
      return "byte " + hex + " is never part of UTF-8" + kSaveAsUtf8;
    case Utf8Kind::kCutShort:
      return "bytes " + hex + " begin a UTF-8 sequence that ends too soon" + kSaveAsUtf8;
    case Utf8Kind::kCutOff:
      return "bytes " + hex + " begin a UTF-8 sequence that the end of the text cuts off";
    case Utf8Kind::kOverlong:
      return "bytes " + hex + " are an overlong form of " + codePoint(step.value) +
             ", which UTF-8 forbids; write the character in its shortest form";
    case Utf8Kind::kSurrogate:
      return "bytes " + hex + " encode the surrogate " + codePoint(step.value) +
             ", which UTF-8 forbids (is the text in CESU-8?)";
    case Utf8Kind::kTooLarge:
      return "bytes " + hex + " encode " + codePoint(step.value) +
             ", beyond the last character, U+10FFFF";
    case Utf8Kind::kCharacter:
      break;
  }
  return "malformed UTF-8: " + hex;
}

}  // namespace

// Every problem is counted, but only the first kMaxKept are kept. Once the list is full, callers
// may pass an empty message, which is dropped here.
void SheetEncoder::problem(std::int64_t column, std::string message) {
  ++problemCount_;
  if (problems_.size() < kMaxKept) problems_.push_back({line_, column, std::move(message)});
}

// The column advances first, so the offset is that of the column being filled: "A" (65) is stored
// as 68, 66 or 69 in columns 1, 2 and 3. Callers must pass a code that fits there, since a sum of
// 255 would read as a line end.
void SheetEncoder::store(int code, std::string& out) {
  ++column_;
  out += static_cast<char>(code + scrambleOffset(phaseOfColumn(column_)));
}

void SheetEncoder::refuse(std::string message, std::string& out) {
  // Reported before the "?" is stored, while the column to be filled is still column_ + 1.
  problem(column_ + 1, std::move(message));
  store(kPlaceholder, out);
}

void SheetEncoder::lineEnd(std::string& out) {
  out += static_cast<char>(kLineEndMarker);
  out += static_cast<char>(kFollowByte);
  ++line_;
  column_ = 0;
}

void SheetEncoder::character(char32_t ch, std::string& out) {
  if (ch == U'\t') {
    do {
      store(' ', out);
    } while (column_ % kTabStop != 0);
    return;
  }
  if (ch == U'\f') {
    store(kPageBreakCode, out);
    return;
  }
  std::optional<int> code = codeFor(ch, column_ + 1);
  if (code) {
    store(*code, out);
    if (obeyedByPrinterDevice(*code)) {
      ++warningCount_;
      if (warnings_.size() < kMaxKept) {
        warnings_.push_back(
            {line_, column_, printerControlWarning(static_cast<std::uint8_t>(*code))});
      }
    }
  } else if (std::string_view plain = substituting_ ? replacement(ch) : std::string_view();
             !plain.empty()) {
    ++substitutions_;
    for (char c : plain) store(static_cast<unsigned char>(c), out);
  } else {
    if (!replacement(ch).empty()) ++replaceable_;
    refuse(keeping() ? whyNot(ch, column_ + 1) : std::string(), out);
  }
}

bool SheetEncoder::step(std::string_view text, std::size_t& i, std::string& out) {
  const bool first = !started_;
  started_ = true;
  if (text[i] == '\n') {
    ++i;
    lineEnd(out);
    return true;
  }
  if (text[i] == '\r') {
    if (i + 1 == text.size()) {
      // Whether it ends a line the next piece tells.
      pendingCr_ = true;
      ++i;
    } else if (text[i + 1] == '\n') {
      i += 2;
      lineEnd(out);
    } else {
      ++i;
      character(U'\r', out);
    }
    return true;
  }
  Utf8Step utf8 = readUtf8(text.substr(i));
  if (utf8.kind == Utf8Kind::kCutOff) {
    // Nothing was taken, so the start of the text is still to come. Without this, a byte-order
    // mark split as EF and BB BF over two pieces would be refused instead of skipped.
    started_ = !first;
    return false;
  }
  std::string_view bytes = text.substr(i, utf8.size);
  i += utf8.size;
  if (utf8.kind != Utf8Kind::kCharacter) {
    // A malformed sequence gets a single "?" however many bytes it has, and so counts as one
    // column.
    refuse(keeping() ? malformedMessage(utf8, bytes) : std::string(), out);
  } else if (!(first && utf8.value == 0xFEFF)) {  // a byte-order mark that starts the text
    character(utf8.value, out);
  }
  return true;
}

void SheetEncoder::encode(std::string_view text, std::string& out) {
  std::size_t i = 0;
  // An empty piece decides nothing, so the CR stays open. A CR and a cut-off sequence are never
  // open together, as each is the last thing in a piece.
  if (pendingCr_ && !text.empty()) {
    pendingCr_ = false;
    if (text[0] == '\n') {
      i = 1;
      lineEnd(out);
    } else {
      character(U'\r', out);
    }
  }
  if (!pending_.empty() && i < text.size()) {
    // The cut-off sequence with as many bytes of this piece as it can use;
    // what it takes of them is at least what it held already.
    const std::size_t held = pending_.size();
    // A UTF-8 sequence has at most 4 bytes. With C3 held and a piece that starts with A9, step()
    // takes 2 bytes of the joined text, and `i` moves by the 1 that belongs to this piece.
    std::string joined = pending_ + std::string(text.substr(i, 4 - held));
    std::size_t taken = 0;
    if (!step(joined, taken, out)) {
      // Still cut off, so there are fewer than 4 bytes and the whole piece is already in `joined`;
      // returning loses nothing.
      pending_ = joined;
      return;
    }
    i += taken - held;
    pending_.clear();
  }
  while (i < text.size()) {
    // Printable ASCII, most of any text, is its own code.
    if (const auto c = static_cast<unsigned char>(text[i]); c >= 0x20 && c < 0x7F && started_) {
      // The highest of these codes, 126, is at most 130 when stored, so no column refuses it. The
      // first character of the text still goes through step(), which deals with a byte-order mark
      // and sets started_.
      store(c, out);
      ++i;
      continue;
    }
    if (!step(text, i, out)) {
      pending_.assign(text.substr(i));
      return;
    }
  }
}

void SheetEncoder::finish(std::string& out) {
  if (pendingCr_) {
    pendingCr_ = false;
    character(U'\r', out);
  }
  if (!pending_.empty()) {
    // The held bytes were already found to be cut off, and no more can come, so the step is put
    // together here for its message.
    Utf8Step step{Utf8Kind::kCutOff, pending_.size(), 0};
    refuse(malformedMessage(step, pending_), out);
    pending_.clear();
  }
}

EncodeResult encodeSheet(std::string_view utf8) {
  EncodeResult result;
  SheetEncoder encoder;
  encoder.encode(utf8, result.bytes);
  encoder.finish(result.bytes);
  // Any problem empties the bytes. Warnings are not passed on, so a text that has only warnings
  // still gives its sheet.
  if (!encoder.problems().empty()) {
    result.bytes.clear();
    result.error = encoder.problems().front();
  }
  return result;
}

namespace {

// A page break is a form feed in the text; every other code is its glyph.
char32_t decodedUnicode(std::uint8_t code) {
  return code == kPageBreakCode ? U'\f' : cp437Unicode(code);
}

const Utf8RunTable kDecodedUtf8(decodedUnicode);

// One style for each loop asked for, made at its first use.
const SheetTextStyle& decodedText(BlockLoop loop) {
  static std::vector<std::unique_ptr<const SheetTextStyle>> styles;
  for (const auto& style : styles)
    if (style->loop() == loop) return *style;
  styles.push_back(std::make_unique<const SheetTextStyle>(kDecodedUtf8, "\n", 0, false, loop));
  return *styles.back();
}

}  // namespace

SheetDecoder::SheetDecoder(BlockLoop loop) : style_(&decodedText(loop)) {}

void SheetDecoder::decode(std::string_view bytes, std::string& out) {
  std::size_t start = out.size();
  // Makes room for the longest possible text, then cuts back to what was written; text already in
  // `out` stays in front.
  out.resize(start + maxTextSize(bytes.size()));
  out.resize(start + decode(bytes, out.data() + start));
}

std::size_t SheetDecoder::decode(std::string_view bytes, char* out) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  constexpr std::size_t kSlack = SheetTextStyle::kReadSlack;
  // The writer may read up to kSlack bytes past the part it is given, so that many are held back
  // from the direct run. Input no longer than that goes wholly through the padded copy.
  std::size_t body = bytes.size() > kSlack ? bytes.size() - kSlack : 0;
  TextRun run = style_->write(data, body, cursor_, {}, out);
  // The last bytes from a copy that may be read past them.
  std::uint8_t tail[2 * kSlack] = {};
  std::memcpy(tail, data + body, bytes.size() - body);
  // Has to come after the run over the body, since it continues from that run's cursor and end of
  // output. The second half of `tail` is zero bytes that may be read but are not part of the
  // input.
  run = style_->write(tail, bytes.size() - body, cursor_, {}, run.end);
  return static_cast<std::size_t>(run.end - out);
}

std::string decodeSheet(std::string_view bytes) {
  std::string out;
  SheetDecoder().decode(bytes, out);
  return out;
}

namespace {

std::string followByteFault(std::uint8_t, int) { return "the byte after a line-end marker is 255"; }

std::string belowOffsetFault(std::uint8_t byte, int phase) {
  return "stored byte " + std::to_string(byte) + " is below the offset " +
         std::to_string(scrambleOffset(phase)) + " of phase " + std::to_string(phase);
}

}  // namespace

// Only a fault that is told gets its message.
void SheetChecker::fault(std::vector<SheetFault>& faults, std::string (*message)(std::uint8_t, int),
                         std::uint8_t byte) {
  if (faultCount_++ < kMaxKept) faults.push_back({position_, message(byte, phase_)});
}

void SheetChecker::check(std::string_view bytes, std::vector<SheetFault>& faults) {
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    ++position_;
    if (afterMarker_) {
      afterMarker_ = false;
      if (byte == kLineEndMarker) fault(faults, followByteFault, byte);
      continue;
    }
    if (byte == kLineEndMarker) {
      phase_ = 0;
      afterMarker_ = true;
      continue;
    }
    phase_ = nextPhase(phase_);
    if (byte < scrambleOffset(phase_)) fault(faults, belowOffsetFault, byte);
  }
}

std::vector<SheetFault> checkSheet(std::string_view bytes) {
  std::vector<SheetFault> faults;
  SheetChecker().check(bytes, faults);
  return faults;
}

}  // namespace tk
