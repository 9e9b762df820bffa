// The printout's text 64 stored bytes at a time, in the vector registers of
// processors with AVX-512 VBMI2: each character's one to three bytes, the
// line end (carriage return, line feed and the next line's margin) from the
// marker's lane and its follow byte's, and the fold and the page's last line
// found for the whole chunk at once. A chunk where the printout must stop
// (a page break, a fold, the page's last line end) or that the step cannot
// take (a damaged byte, a follow byte of 255, a marker in its last lane) is
// left to the baseline loop.
#ifndef THORNKEEPER_READING_PRINTED_TEXT_H_
#define THORNKEEPER_READING_PRINTED_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8_run.h"
#include "reading/wide_text.h"

namespace tk {

// Where a run of blocks stands.
struct TextPlace {
  int row;           // as a block's: bytes of the line before, modulo 3, or 3
  int columnsLeft;   // columns still free on the text line
  int lineEndsLeft;  // line ends that may still be written, less one
  int columnLimit;
  int lineLimit;
};

// The printout's text as the wide step writes it.
struct PrintedStyle {
  // The line end's first three bytes come from its marker's lane, the
  // rest from its follow byte's; a byte is kept where its bit is set.
  std::uint8_t lineEnd[6];
  std::uint64_t keepLineEnd[6];
  std::uint8_t margin;
  bool pageBreakStops;
};

// Fills `wide` and `style`; false where the texts do not suit the wide step
// (a code of more than three bytes or of none, a 0 after a code's first
// byte, a line end of more than six bytes).
bool setUpPrintedText(const Utf8RunTable& glyphs, std::string_view lineEnd, int margin,
                      bool pageBreakStops, WideLaneText& wide, PrintedStyle& style);

#if defined(__x86_64__)
// Writes chunk by chunk from data + i on while the step takes the chunk;
// gives where it stopped. Only where the hand-written loop runs
// (AVX-512 VBMI2), and where a line of a chunk, after the margin, fits
// the columns.
std::size_t writePrintedChunks(const std::uint8_t* data, std::size_t i, std::size_t size,
                               TextPlace& where, const WideLaneText& wide,
                               const PrintedStyle& style, char*& out);
#endif

}  // namespace tk

#endif  // THORNKEEPER_READING_PRINTED_TEXT_H_
