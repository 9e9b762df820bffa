// Lays the printer stream out on pages as a line printer would, for a
// destination that draws pages itself. The stream is UTF-8 text with CR LF
// line ends and form feeds:
// - a form feed ends the page; the line end right after it is the form
//   feed's own, so the next page starts on its first line;
// - a page that already holds its full count of lines ends before the next
//   line begins, so a stream without form feeds still comes out in pages;
// - CR goes back to the line's first column, a tab to the next multiple of
//   8; other control codes and bytes that are not UTF-8 show as their code
//   page 437 glyphs, as on the screen.
#ifndef THORNKEEPER_PRINTHELPER_PDF_PAGER_H_
#define THORNKEEPER_PRINTHELPER_PDF_PAGER_H_

#include <cstdint>
#include <string_view>

namespace tk {

class PageCanvas {
 public:
  virtual ~PageCanvas() = default;
  virtual void beginPage() = 0;
  // One glyph at `row` and `column`, both from 0. Blanks never come here.
  virtual void glyph(int row, int column, char32_t ch) = 0;
  virtual void endPage() = 0;
};

class TextPager {
 public:
  static constexpr int kTabWidth = 8;

  // REQUIRES: linesPerPage > 0. `canvas` must outlive the pager.
  TextPager(PageCanvas& canvas, int linesPerPage) : canvas_(canvas), linesPerPage_(linesPerPage) {}

  // The bytes may split a UTF-8 sequence anywhere.
  void feed(std::string_view bytes);
  // Ends the page begun, if any, and starts over at the top of a page: the
  // end of a printout or of one of its copies.
  void finish();
  // Pages ended so far.
  std::uint64_t pages() const { return pages_; }

 private:
  void byte(std::uint8_t b);
  void ascii(std::uint8_t b);
  void flushPending();
  void show(char32_t ch);
  void lineEnd();
  void formFeed();
  // The page that the next line or glyph goes on.
  void makeRoom();
  void endPage();

  PageCanvas& canvas_;
  const int linesPerPage_;
  std::uint64_t pages_ = 0;
  bool pageOpen_ = false;
  bool afterFormFeed_ = false;
  int row_ = 0;
  int column_ = 0;
  // A UTF-8 sequence begun: its bytes so far and how many it needs.
  std::uint8_t pending_[4] = {};
  int pendingSize_ = 0;
  int pendingNeed_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_PDF_PAGER_H_
