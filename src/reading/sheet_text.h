// A sheet's stored bytes as text, sixteen at a time: the decoder's UTF-8 and
// the printer's lines come from here. A block of sixteen bytes with at most
// one line end and only plain text in it is descrambled, checked and
// written in one pass, with no branch on where its line ends, so a short
// line costs about what a long one does. Any other block goes lane by lane
// through a table that gives every code's text and the line end's, still
// without a stop. A second loop, for processors with AVX-512 VBMI2 and for
// the decoder's text, takes 64 bytes at a time inside the vector registers
// and leaves the rare chunks it cannot take (a damaged byte, a follow byte
// of 255) to the baseline loop; on the same processors a printout's text
// (a line end of several bytes, a margin, folds and pages) has a loop of
// the same kind (reading/printed_text.h).
#ifndef THORNKEEPER_READING_SHEET_TEXT_H_
#define THORNKEEPER_READING_SHEET_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_run.h"
#include "reading/printed_text.h"
#include "reading/wide_text.h"

namespace tk {

// The block loops: the baseline one, for every x86-64 (SSE2), and the wide
// ones for the decoder's text, one for each Highway target this processor
// has (src/reading/wide_text.h), and the hand-written one for AVX-512 VBMI2.
// All give the same text for the same bytes.
struct BlockLoop {
  // Highway's bit for the target (HWY_AVX2, ...), kHandWritten, or 0 for
  // the baseline loop.
  std::int64_t target = 0;
  static constexpr std::int64_t kHandWritten = -1;
  friend bool operator==(BlockLoop, BlockLoop) = default;
};
inline constexpr BlockLoop kBaselineLoop{};
inline constexpr BlockLoop kHandWrittenLoop{BlockLoop::kHandWritten};
// The name THORNKEEPER_VECTOR gives a loop: "baseline", Highway's name of
// the target in lower case ("avx2", "avx3_dl", ...), or "vbmi2".
std::string blockLoopName(BlockLoop loop);
// The loop for a value of THORNKEEPER_VECTOR: the one it names where this
// processor runs it, otherwise (nothing, or a loop that does not run here)
// the best one.
BlockLoop blockLoopFor(const char* setting);
// The loop a style runs unless told, as the environment chooses it.
BlockLoop chosenBlockLoop();
// The loops this processor runs, the baseline one first.
std::vector<BlockLoop> runnableBlockLoops();
// The loop that runs where none is named: the fastest measured.
BlockLoop bestBlockLoop();
// The same for the decoder's text, which Highway's loop for AVX-512 VBMI2
// decodes fastest where a program has it; the loop named otherwise.
BlockLoop decodingLoopFor(const char* setting);
BlockLoop chosenDecodingLoop();

#if defined(__x86_64__)
#define THORNKEEPER_WIDE_TARGET \
  gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")
#endif

// Where a text run stands between calls.
struct TextCursor {
  int phase = 0;        // of the byte taken last, 0 at a line start
  bool follow = false;  // the next byte follows a line-end marker: skipped
  int column = 0;       // characters on the current text line, where columns are limited
  int lines = 0;        // line ends written, where they are limited
};

struct TextLimits {
  // A character never goes to column `columns` or beyond (the printer folds
  // there); 0: no limit.
  int columns = 0;
  // The line end that would make the cursor's count reach `lines` is left
  // unread (the printer ends its page there); 0: no limit.
  int lines = 0;
};

enum class TextStop : std::uint8_t {
  kAllTaken,   // all the bytes were taken
  kPageBreak,  // before a page break, where page breaks stop
  kColumns,    // before a character past TextLimits::columns
  kLines,      // before the line end at TextLimits::lines
};

struct TextRun {
  std::size_t taken;  // bytes consumed, follow bytes included
  char* end;          // the end of the text written
  TextStop stop;
};

class SheetTextStyle {
 public:
  // Readable bytes past the end of the input that a run may look at
  // (their values do not matter).
  static constexpr std::size_t kReadSlack = 32;
  // Bytes of room past the text that a run may use for padding.
  static constexpr std::size_t kWriteSlack = 64;
  // Room for the text of `bytes` stored bytes, padding included.
  static constexpr std::size_t maxText(std::size_t bytes) { return 4 * bytes + kWriteSlack; }

  // `glyphs` gives each code's text. A line end becomes `lineEnd` (at most
  // 7 bytes), after which a text line holds `margin` characters. A page
  // break stops a run, or else it is code 12, whose text `glyphs` gives.
  // The wide loop is for the decoder's text (setUpWideText says what that
  // takes) and, the hand-written one, for a printout's (setUpPrintedText);
  // any other style runs the baseline loop, as every style does where the
  // wide loop does not run.
  SheetTextStyle(const Utf8RunTable& glyphs, std::string_view lineEnd, int margin,
                 bool pageBreakStops, BlockLoop loop = chosenBlockLoop());

  BlockLoop loop() const { return loop_; }

  // Writes the text of data[0..size) to `out`, which has room for
  // maxText(size); data[size..size + kReadSlack) must be readable.
  TextRun write(const std::uint8_t* data, std::size_t size, TextCursor& cursor, TextLimits limits,
                char* out) const;

 private:
  // A block's row: how many bytes of its line come before it, modulo 3,
  // or kFollowRow when its first byte is a follow byte.
  static constexpr int kFollowRow = 3;

  // What a block of sixteen bytes becomes, for each row and each lane of
  // its first line-end marker (16: none), when its text is plain.
  struct BlockPlan {
    std::uint8_t offsets[16];  // of the lanes that hold characters
    std::uint32_t unused;      // lanes without a character; bit 16 when not planned
    std::uint8_t lineEndAt;    // where the line end's text goes
    std::uint8_t restFrom;     // the first lane of the new line
    std::uint8_t restAt;       // where its text goes
    std::uint8_t written;      // bytes of text
    std::uint8_t head;         // characters before the line end (all, without one)
    std::uint8_t lineEnds;     // 0 or 1
    std::uint8_t columnAdd;    // the column after the block is this, plus the
    std::uint8_t columnKeep;   // column before where this is 1
    std::uint16_t nextRow;     // the row after the block, as a byte offset
    std::uint8_t inPlace;      // lanes before this go out where they stand; the
                               // rest restAt - restFrom bytes further on
  };
  static constexpr int kRowSize = 32;  // plans to a row, 17 of them used
  // The lanes of a planned block without a character, as the lane table
  // indices' two bytes: 0 for a character, else the line end's or the
  // follow byte's.
  struct BlankLanes {
    std::uint8_t low[16];
    std::uint8_t high[16];
  };

  using Where = TextPlace;
  struct Stop {
    std::size_t lane;  // lanes taken
    TextStop stop;
    char* end;  // of the text
  };

  // Writes blocks from data + i on while none needs a stop; gives where it
  // stopped.
  template <bool kLimited, bool kOneByteLineEnd>
  std::size_t writeBlocks(const std::uint8_t* data, std::size_t i, std::size_t size, Where& where,
                          char*& out) const;
  // The wide loop's chunks where they take the text, the rest block by block.
  template <bool kLimited, bool kOneByteLineEnd>
  std::size_t writeBlocksWide(const std::uint8_t* data, std::size_t i, std::size_t size,
                              Where& where, char*& out) const;
  template <bool kLimited, bool kOneByteLineEnd>
  std::size_t runBlocks(const std::uint8_t* data, std::size_t i, std::size_t size, Where& where,
                        char*& out) const;
  // A planned block whose characters are not all plain, lane by lane;
  // gives the end of its text, or nothing, having written nothing, where
  // it holds a page break that stops.
  char* writeWideBlock(const std::uint8_t* block, int row, unsigned marker, char* out) const;
  // A block of plain text with two line ends, the first at lane `m`, the
  // second at `m2`; gives the end of its text, or nothing when the text is
  // not all plain.
  char* writeTwoLines(const std::uint8_t* block, const BlockPlan& plan, unsigned m, unsigned m2,
                      char* text) const;
  // A planned block written as plain text from `text` to `end`, but for one
  // lane whose character is more than one byte; gives the end of the text,
  // or nothing where it is a page break that stops.
  char* widenLane(const std::uint8_t* block, const BlockPlan& plan, unsigned lane, char* text,
                  char* end) const;
  // The general case of one block: any number of line ends, page breaks
  // and limits, stopping exactly where they say; the first `count` (at most
  // 16) lanes count, and 32 bytes are readable.
  Stop writeBlock(const std::uint8_t* block, std::size_t count, Where& where, char* out) const;

  // The wide loop's table; false where the texts do not suit it.
  bool setUpWideText(const Utf8RunTable& glyphs);

  const BlockPlan* row(int row) const { return plans_[row]; }
  int rowIndex(const BlockPlan* row) const { return static_cast<int>(row - plans_[0]) / kRowSize; }

  char lineEnd_[8] = {};
  std::uint8_t lineEndSize_;
  std::uint8_t margin_;
  bool pageBreakStops_;
  // Each code's text in bytes 0-6 and its length in byte 7; then the line
  // end's and the empty text of a follow byte.
  std::uint64_t lanes_[258];
  BlockPlan plans_[4][kRowSize];
  BlankLanes blanks_[4][17];
  BlockLoop loop_;
  WideLoop wideLoop_;  // the loop's chunks, where the loop is a wide one
  WideLaneText wide_;
  bool printedWide_ = false;  // the printout's wide loop runs
  PrintedStyle printed_{};
};

}  // namespace tk

#endif  // THORNKEEPER_READING_SHEET_TEXT_H_
