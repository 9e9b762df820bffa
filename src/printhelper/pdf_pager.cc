#include "printhelper/pdf_pager.h"

#include "base/cp437.h"

namespace tk {
namespace {

// How many bytes a UTF-8 sequence that starts with `lead` has; 0 for a byte
// that cannot start one.
int sequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `b` may follow the bytes of `pending` so far: the second byte's
// range leaves out overlong forms, surrogates and code points past U+10FFFF.
bool continues(const std::uint8_t* pending, int size, std::uint8_t b) {
  if ((b & 0xC0) != 0x80) return false;
  if (size > 1) return true;
  switch (pending[0]) {
    case 0xE0:
      return b >= 0xA0;
    case 0xED:
      return b <= 0x9F;
    case 0xF0:
      return b >= 0x90;
    case 0xF4:
      return b <= 0x8F;
    default:
      return true;
  }
}

char32_t decode(const std::uint8_t* bytes, int size) {
  static constexpr std::uint8_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t ch = bytes[0] & kLeadMask[size];
  for (int i = 1; i < size; ++i) ch = (ch << 6) | (bytes[i] & 0x3F);
  return ch;
}

}  // namespace

void TextPager::feed(std::string_view bytes) {
  for (char c : bytes) byte(static_cast<std::uint8_t>(c));
}

void TextPager::byte(std::uint8_t b) {
  if (pendingSize_ > 0) {
    if (continues(pending_, pendingSize_, b)) {
      pending_[pendingSize_++] = b;
      if (pendingSize_ == pendingNeed_) {
        pendingSize_ = 0;
        show(decode(pending_, pendingNeed_));
      }
      return;
    }
    flushPending();
  }
  if (b < 0x80) return ascii(b);
  if (int need = sequenceLength(b); need > 0) {
    pending_[0] = b;
    pendingSize_ = 1;
    pendingNeed_ = need;
    return;
  }
  show(cp437Glyph(b));
}

void TextPager::ascii(std::uint8_t b) {
  switch (b) {
    case '\r':
      column_ = 0;
      return;
    case '\n':
      if (afterFormFeed_) {
        afterFormFeed_ = false;
        return;
      }
      return lineEnd();
    case '\f':
      return formFeed();
    case '\t':
      makeRoom();
      column_ = (column_ / kTabWidth + 1) * kTabWidth;
      return;
    default:
      // Code 0 shows as a blank, as on the screen.
      show(b >= 0x20 && b < 0x7F ? char32_t{b} : cp437Glyph(b));
  }
}

// Bytes that began a UTF-8 sequence and did not finish one show one by one.
void TextPager::flushPending() {
  int size = pendingSize_;
  pendingSize_ = 0;
  for (int i = 0; i < size; ++i) show(cp437Glyph(pending_[i]));
}

void TextPager::show(char32_t ch) {
  makeRoom();
  if (ch != U' ') canvas_.glyph(row_, column_, ch);
  ++column_;
}

void TextPager::lineEnd() {
  makeRoom();
  ++row_;
  column_ = 0;
}

void TextPager::formFeed() {
  // A form feed with no page begun feeds a blank page, as on paper; one
  // right after a full page only ends that page.
  if (!pageOpen_) {
    canvas_.beginPage();
    pageOpen_ = true;
  }
  endPage();
  column_ = 0;
  afterFormFeed_ = true;
}

void TextPager::makeRoom() {
  afterFormFeed_ = false;
  if (pageOpen_ && row_ < linesPerPage_) return;
  if (pageOpen_) endPage();
  canvas_.beginPage();
  pageOpen_ = true;
  row_ = 0;
}

void TextPager::endPage() {
  canvas_.endPage();
  pageOpen_ = false;
  row_ = 0;
  ++pages_;
}

void TextPager::finish() {
  flushPending();
  if (pageOpen_) endPage();
  column_ = 0;
  afterFormFeed_ = false;
}

}  // namespace tk
