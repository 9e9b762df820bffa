#include "reading/printed_text.h"

#include <bit>
#include <climits>

#include "reading/chunk_steps.h"
#include "reading/chunk_tables.h"
#include "reading/scramble.h"
#include "reading/sheet_text.h"

#if defined(THORNKEEPER_WIDE_TARGET)
#include <immintrin.h>
#endif

namespace tk {

bool setUpPrintedText(const Utf8RunTable& glyphs, std::string_view lineEnd, int margin,
                      bool pageBreakStops, WideLaneText& wide, PrintedStyle& style) {
  if (lineEnd.size() > 6) return false;
  for (int code = 0; code < 256; ++code) {
    std::string_view text = glyphs.of(static_cast<std::uint8_t>(code));
    if (text.empty() || text.size() > 3) return false;
    for (std::size_t k = 0; k < 3; ++k) {
      if (k > 0 && k < text.size() && text[k] == 0) return false;
      wide.bytes[k][code] = k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0;
    }
  }
  for (std::size_t k = 0; k < 6; ++k) {
    style.lineEnd[k] = k < lineEnd.size() ? static_cast<std::uint8_t>(lineEnd[k]) : 0;
    style.keepLineEnd[k] = k < lineEnd.size() ? ~std::uint64_t{0} : 0;
  }
  style.margin = static_cast<std::uint8_t>(margin);
  style.pageBreakStops = pageBreakStops;
  return true;
}

#if defined(THORNKEEPER_WIDE_TARGET)
namespace {

using chunk_tables::ChunkCodes;
using chunk_tables::chunkCodes;
using chunk_tables::ChunkRow;
using chunk_tables::codeBytes;
using chunk_tables::kChunk;
using chunk_tables::kChunkRows;
using chunk_tables::writeLanes;

// Sixty-four stored bytes of printed text at once: the lanes' offsets from
// the markers' bits as the decoder's wide step finds them, each code's text
// from the table, each line end's from its marker's lane and its follow
// byte's. Gives the end of the text, or nothing, having written nothing and
// changed nothing, where the chunk is left to the baseline loop.
[[THORNKEEPER_WIDE_TARGET]] inline char* writePrintedChunk(const std::uint8_t* chunk,
                                                           TextPlace& where,
                                                           const WideLaneText& wide,
                                                           const PrintedStyle& style, char* out) {
  const ChunkCodes c = chunkCodes(chunk, where.row);
  const __m512i codes = c.codes;
  const std::uint64_t markers = c.markers;
  const std::uint64_t follows = markers << 1;
  const std::uint64_t lead = where.row == 3 ? 1 : 0;
  const ChunkRow& rowPlan = kChunkRows.of[where.row];
  const std::uint64_t characters = c.characters;
  const std::uint64_t under = c.under;
  const std::uint64_t damaged = c.damaged;
  const std::uint64_t breaks =
      style.pageBreakStops
          ? _mm512_mask_cmpeq_epi8_mask(characters, codes, _mm512_set1_epi8(kPageBreakCode))
          : 0;
  const int lineEnds = std::popcount(markers);
  const int head = std::popcount(characters & under);
  // A follow byte of 255, and a marker whose follow byte is in the next
  // chunk, are left to the baseline loop, as are the stops.
  if ((damaged | breaks | (markers & (follows | lead)) | (markers >> 63)) != 0 ||
      lineEnds > where.lineEndsLeft || head > where.columnsLeft) {
    return nullptr;
  }
  const std::uint64_t high = _mm512_movepi8_mask(codes);
  __m512i bytes[3];
  std::uint64_t keeps[3];
  for (int k = 0; k < 3; ++k) {
    bytes[k] = codeBytes(codes, high, wide, k);
    bytes[k] = _mm512_mask_mov_epi8(bytes[k], markers,
                                    _mm512_set1_epi8(static_cast<char>(style.lineEnd[k])));
    bytes[k] = _mm512_mask_mov_epi8(bytes[k], follows,
                                    _mm512_set1_epi8(static_cast<char>(style.lineEnd[3 + k])));
    const std::uint64_t used =
        k == 0 ? characters : characters & _mm512_test_epi8_mask(bytes[k], bytes[k]);
    keeps[k] = used | (markers & style.keepLineEnd[k]) | (follows & style.keepLineEnd[3 + k]);
  }
  char* end = writeLanes(bytes, keeps, out);
  where.row = rowPlan.next[64 - std::countl_zero(markers)];
  where.lineEndsLeft -= lineEnds;
  if (markers == 0) {
    where.columnsLeft -= head;
  } else {
    // The characters after the last marker (never in the last lane).
    const int last = 63 - std::countl_zero(markers);
    const std::uint64_t after = ~((std::uint64_t{2} << last) - 1);
    where.columnsLeft = where.columnLimit - style.margin - std::popcount(characters & after);
  }
  return end;
}

}  // namespace

[[THORNKEEPER_WIDE_TARGET, gnu::noinline]] std::size_t writePrintedChunks(
    const std::uint8_t* data, std::size_t i, std::size_t size, TextPlace& where,
    const WideLaneText& wide, const PrintedStyle& style, char*& out) {
  // A line of a chunk holds up to 61 characters after its margin.
  if (where.columnLimit < style.margin + kChunk) return i;
  TextPlace place = where;
  char* text = out;
  while (i + kChunk <= size) {
    char* end = writePrintedChunk(data + i, place, wide, style, text);
    if (end == nullptr) break;
    text = end;
    i += kChunk;
  }
  where = place;
  out = text;
  return i;
}
#endif

}  // namespace tk
