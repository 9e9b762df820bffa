// An arbitrary printer stream laid out on pages: pages begin and end in
// turn, every glyph lands on a line of its page, and the pages come out the
// same however the stream is split between writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "printhelper/pdf_pager.h"

namespace {

constexpr int kLines = 5;  // small, so that pages fill up often

class CheckingCanvas : public tk::PageCanvas {
 public:
  void beginPage() override {
    FUZZ_CHECK(!open_);
    open_ = true;
    events.push_back(U'\f');
  }
  void glyph(int row, int column, char32_t ch) override {
    FUZZ_CHECK(open_ && row >= 0 && row < kLines && column >= 0 && ch != U' ');
    FUZZ_CHECK(ch != 0 && ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF));
    events += static_cast<char32_t>(row);
    events += static_cast<char32_t>(column);
    events += ch;
  }
  void endPage() override {
    FUZZ_CHECK(open_);
    open_ = false;
  }
  bool open() const { return open_; }

  std::u32string events;

 private:
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t cut = data[0] % (stream.size() + 1);
  CheckingCanvas whole;
  CheckingCanvas split;
  tk::TextPager one(whole, kLines);
  tk::TextPager two(split, kLines);
  one.feed(stream);
  two.feed(stream.substr(0, cut));
  two.feed(stream.substr(cut));
  one.finish();
  two.finish();
  FUZZ_CHECK(!whole.open() && !split.open());
  FUZZ_CHECK(whole.events == split.events);
  FUZZ_CHECK(one.pages() == two.pages());
  return 0;
}
