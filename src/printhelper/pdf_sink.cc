// The only file that knows cairo, fontconfig and libpaper.
#include "printhelper/pdf_sink.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <paper.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "base/cp437.h"
#include "base/failure.h"
#include "base/printable.h"
#include "printer/helper_protocol.h"
#include "printhelper/pdf_file.h"
#include "printhelper/pdf_layout.h"
#include "printhelper/pdf_pager.h"
#include "printhelper/status_pipe.h"

#ifndef THORNKEEPER_VERSION
// Used when the build defines no version; the value goes into the PDF's creator entry.
#define THORNKEEPER_VERSION "0.0"
#endif

namespace tk {
namespace {

constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr const char* kFontPackage = "fonts-dejavu-core";
// Glyphs go to cairo in batches of at most this many: a page of 55 full
// lines is one batch, and a stream that overprints without end stays bounded.
constexpr std::size_t kGlyphBatch = 8192;

// Takes the error number as an argument, so that one kept by the file, or a fixed EIO, can be
// reported as well as the current errno.
[[noreturn]] void failErrno(int err, Location location, const std::string& path) {
  fail(errorCodeFromErrno(err), location, path + ": " + std::strerror(err));
}

// A font may list several family names; the loop goes through them until fontconfig has no value
// at that index. Case is ignored.
bool hasFamily(FcPattern* font, const char* family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (strcasecmp(reinterpret_cast<const char*>(name), family) == 0) return true;
  }
  return false;
}

// The printout font, found once for the whole run, with its measurements
// and the glyph of every character asked for so far.
class MonospaceFont {
 public:
  // Throws Failure (kPrinterOpen) naming `path` when the font is missing.
  static MonospaceFont& get(const std::string& path) {
    static MonospaceFont font;
    // face_ is set only when loading succeeds, so after a failure the next call tries again.
    // `path` serves the error message alone and plays no part in finding the font.
    if (font.face_ == nullptr) font.load(path);
    return font;
  }

  cairo_font_face_t* face() const { return face_; }
  const FontMetrics& metrics() const { return metrics_; }

  // ASCII goes through an array and the rest through a map, so the font is asked once per
  // character. The array holds index + 1: a missing glyph, index 0, is stored as 1 and still
  // counts as looked up.
  unsigned long glyphIndex(char32_t ch) {
    if (ch < 128 && ascii_[ch] != 0) return ascii_[ch] - 1;
    if (auto found = others_.find(ch); found != others_.end()) return found->second;
    unsigned long index = lookUp(ch);
    if (ch < 128) {
      ascii_[ch] = index + 1;
    } else {
      others_[ch] = index;
    }
    return index;
  }

 private:
  void load(const std::string& path) {
    FcPattern* match = nullptr;
    if (FcInit()) {
      FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFontFamily));
      // Both substitutions must be done before FcFontMatch, which expects a completed pattern.
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      match = FcFontMatch(nullptr, pattern, &result);
      FcPatternDestroy(pattern);
    }
    // Points into `match`, which owns the string, so the file must be checked before the pattern
    // is destroyed.
    FcChar8* file = nullptr;
    // fontconfig offers the nearest font it has; only this one will do.
    if (match == nullptr || !hasFamily(match, kFontFamily) ||
        FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
        ::access(reinterpret_cast<const char*>(file), R_OK) != 0) {
      // fail() does not return, so the pattern is released first.
      if (match != nullptr) FcPatternDestroy(match);
      fail(ErrorCode::kFileNotFound, Location::kPrinterOpen,
           path + ": the font " + kFontFamily + " is missing (package " + kFontPackage + ")");
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    // cairo hands back an object in an error state rather than null, so a bad face also shows up
    // in the status checked here.
    cairo_scaled_font_t* scaled = makeScaled(face);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
      std::string why = cairo_status_to_string(cairo_scaled_font_status(scaled));
      cairo_scaled_font_destroy(scaled);
      cairo_font_face_destroy(face);
      fail(ErrorCode::kFileNotFound, Location::kPrinterOpen,
           path + ": the font " + kFontFamily + " cannot be used: " + why);
    }
    // Set only after the checks, since a non-null face_ marks the font as loaded. scaled_ must be
    // in place before measure(), which looks up glyphs through it.
    face_ = face;
    scaled_ = scaled;
    metrics_ = measure();
  }

  // At 1000 points, without hinting: measurements per point come out exact.
  static cairo_scaled_font_t* makeScaled(cairo_font_face_t* face) {
    cairo_matrix_t size;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&size, kMeasureSize, kMeasureSize);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    return scaled;
  }

  cairo_text_extents_t extentsOf(char32_t ch) {
    cairo_glyph_t glyph = {glyphIndex(ch), 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled_, &glyph, 1, &extents);
    return extents;
  }

  // The double vertical line gives the height that box lines join at; the
  // full block reaches furthest past its cell.
  FontMetrics measure() {
    cairo_text_extents_t line = extentsOf(U'\u2551');
    cairo_text_extents_t block = extentsOf(U'\u2588');
    FontMetrics metrics;
    metrics.advance = block.x_advance / kMeasureSize;
    // y grows downwards in cairo, so ink above the baseline has a negative bearing: -937.9883 at
    // size 1000 becomes an ascent of 0.9379883.
    metrics.boxAscent = -line.y_bearing / kMeasureSize;
    metrics.boxHeight = line.height / kMeasureSize;
    // `left` is positive when ink starts before the cell and `right` when it ends after the
    // advance. The larger counts for both sides, and 0 stands when the ink stays inside.
    double left = -block.x_bearing;
    double right = block.x_bearing + block.width - block.x_advance;
    metrics.overhang = std::max({0.0, left, right}) / kMeasureSize;
    return metrics;
  }

  // Falls back to index 0 when cairo reports an error or the character does not map to exactly one
  // glyph. cairo allocates the glyph array, hence the free on both paths.
  unsigned long lookUp(char32_t ch) {
    std::string utf8;
    appendUtf8(utf8, ch);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    unsigned long index = 0;  // the font's "missing" glyph
    if (cairo_scaled_font_text_to_glyphs(scaled_, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count == 1) {
      index = glyphs[0].index;
    }
    cairo_glyph_free(glyphs);
    return index;
  }

  static constexpr double kMeasureSize = 1000;

  cairo_font_face_t* face_ = nullptr;
  cairo_scaled_font_t* scaled_ = nullptr;
  FontMetrics metrics_;
  unsigned long ascii_[128] = {};  // index + 1; 0 not yet looked up
  std::unordered_map<char32_t, unsigned long> others_;
};

const struct paper* paperNamed(const char* name) {
  // The static's initializer runs paperinit() once, at the first lookup; the comma expression then
  // yields true.
  static const bool ready = (paperinit(), true);
  return ready ? paperinfo(name) : nullptr;
}

// The system's paper as libpaper names it: PAPERSIZE, then /etc/papersize
// (or the file PAPERCONF names), then libpaper's own default. A PAPERSIZE
// that names no paper is passed over, with a note to the user; an empty
// one is no setting.
const struct paper* systemPaper() {
  const char* variable = std::getenv("PAPERSIZE");
  std::string given = variable != nullptr ? variable : "";
  bool passedOver = variable != nullptr && paperNamed(given.c_str()) == nullptr;
  if (passedOver) ::unsetenv("PAPERSIZE");
  char* system = systempapername();
  if (passedOver) ::setenv("PAPERSIZE", given.c_str(), 1);
  const struct paper* known = system != nullptr ? paperNamed(system) : nullptr;
  std::string note;
  if (passedOver && !given.empty()) {
    note = "PAPERSIZE=\"" + given + "\" names no paper size; the system's paper (" +
           (known != nullptr ? papername(known) : "A4") + ") is used";
  } else if (system != nullptr && known == nullptr) {
    // The paper file names something libpaper does not know either.
    const char* file = std::getenv("PAPERCONF");
    note = std::string(file != nullptr && *file != '\0' ? file : "/etc/papersize") + " names \"" +
           system + "\", no paper size; A4 is used";
  }
  std::free(system);
  if (!note.empty()) {
    sendStatus(noteLine(note));
    std::fprintf(stderr, "thornkeeper-print: %s\n", shownText(note).c_str());
  }
  return known;
}

// -o media=... (the first name in a list that is a paper size), else the
// system's paper, else A4.
PaperSize choosePaper(const std::optional<std::string>& media, const std::string& path) {
  if (media) {
    std::size_t start = 0;
    while (start <= media->size()) {
      std::size_t comma = std::min(media->find(',', start), media->size());
      std::string name = media->substr(start, comma - start);
      if (auto sized = sizedMediaName(name)) return *sized;
      if (const struct paper* known = paperNamed(name.c_str())) {
        return {paperpswidth(known), paperpsheight(known)};
      }
      start = comma + 1;
    }
    fail(ErrorCode::kDeviceFault, Location::kPrinterOpen,
         path + ": unknown paper size '" + *media + "' (try A4, Letter or Legal)");
  }
  if (const struct paper* known = systemPaper()) {
    return {paperpswidth(known), paperpsheight(known)};
  }
  return kA4;
}

}  // namespace

// One printout being made: the file, the cairo document, and the pager that
// turns the stream into pages on it.
class PdfSink::Document final : public PageCanvas {
 public:
  Document(const std::string& path, const PrintOptions& options, const PdfSettings& settings)
      : file_(path, true, KeptFiles(options.dataFolders)),
        pager_(*this, linesOnPage(settings)),
        numberUp_(settings.numberUp) {
    copies_ = std::max(1, options.copies);
  }

  // A page with a header holds the header line and a blank one above its
  // printed lines.
  static int linesOnPage(const PdfSettings& settings) {
    return kLinesPerPage + (settings.prettyprint ? 2 : 0);
  }
  ~Document() override { drop(); }

  // Each part's bookmark, at the page (from 1, of the printout's first
  // copy) where the part begins.
  void start(const std::string& title, const PageLayout& layout, PaperSize sheet,
             MonospaceFont& font, std::vector<PrintPart> parts) {
    font_ = &font;
    layout_ = layout;
    sheet_ = sheet;
    parts_ = std::move(parts);
    file_.create();
    if (copies_ > 1) {
      spool_ = std::tmpfile();
      if (spool_ == nullptr) failErrno(errno, Location::kPrinterOpen, file_.path());
    }
    surface_ =
        cairo_pdf_surface_create_for_stream(&Document::writeOut, this, sheet.width, sheet.height);
    std::string creator = std::string("thornkeeper ") + THORNKEEPER_VERSION;
    std::string date = pdfCreationDate(std::getenv("SOURCE_DATE_EPOCH"), std::time(nullptr));
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, creator.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    cr_ = cairo_create(surface_);
    cairo_set_font_face(cr_, font.face());
    cairo_set_font_size(cr_, layout.fontSize);
    check(Location::kPrinterOpen);
  }

  // The first copy is drawn as the bytes arrive. The spool keeps the raw stream, not the glyphs,
  // so later copies go through the pager again.
  void write(const char* data, std::size_t size) {
    pager_.feed({data, size});
    if (spool_ != nullptr && std::fwrite(data, 1, size, spool_) != size) {
      failErrno(errno, Location::kPrinterWrite, file_.path());
    }
  }

  void finish() {
    pager_.finish();
    endSheet();
    for (int copy = 1; copy < copies_; ++copy) replaySpool();
    if (pager_.pages() == 0) {
      beginPage();
      endPage();
      endSheet();
    }
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    check(Location::kPrinterClose);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    closeSpool();
    file_.commit();
  }

  // Gives up the document; cairo's last words go nowhere.
  void drop() noexcept {
    // Must be set before the surface goes: destroying it finishes the document, which can call
    // writeOut() once more.
    dropping_ = true;
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    closeSpool();
    file_.discard();
  }

  void beginPage() override {
    glyphs_.clear();
    ++pagesBegun_;
    markParts();
    PageSlot slot = slotOnSheet(sheet_, layout_, numberUp_, slot_);
    cairo_save(cr_);
    cairo_translate(cr_, slot.x, slot.y);
    cairo_scale(cr_, slot.scale, slot.scale);
  }
  void glyph(int row, int column, char32_t ch) override {
    glyphs_.push_back({font_->glyphIndex(ch), layout_.left + column * layout_.advance,
                       layout_.baseline + row * layout_.pitch});
    if (glyphs_.size() == kGlyphBatch) showGlyphs();
  }
  void endPage() override {
    showGlyphs();
    cairo_restore(cr_);
    if (++slot_ == numberUp_) endSheet();
    check(Location::kPrinterWrite);
  }

 private:
  static cairo_status_t writeOut(void* closure, const unsigned char* data, unsigned int size) {
    auto* document = static_cast<Document*>(closure);
    if (document->dropping_) return CAIRO_STATUS_SUCCESS;
    // The failure goes back to cairo as a status; its cause stays in file_.error(), where check()
    // finds it.
    return document->file_.append(data, size) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }

  // The sheet begun, if any, goes out; the next page starts a new one, as
  // every copy does.
  void endSheet() {
    if (slot_ == 0) return;
    cairo_show_page(cr_);
    slot_ = 0;
    ++sheets_;
  }

  // The bookmarks of the parts that begin on the page just begun, in the
  // first copy only; a part with no page of its own marks the next page.
  void markParts() {
    while (nextPart_ < parts_.size() && parts_[nextPart_].firstPage <= pagesBegun_) {
      std::string link = "page=" + std::to_string(sheets_ + 1);
      cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT,
                                    parts_[nextPart_].title.c_str(), link.c_str(),
                                    static_cast<cairo_pdf_outline_flags_t>(0));
      ++nextPart_;
    }
  }

  void showGlyphs() {
    if (glyphs_.empty()) return;
    cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
    glyphs_.clear();
  }

  // A fault in writing shows as the error of the file; any other as cairo's.
  void check(Location location) {
    cairo_status_t status = cr_ != nullptr ? cairo_status(cr_) : CAIRO_STATUS_SUCCESS;
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    if (status == CAIRO_STATUS_SUCCESS) return;
    if (file_.error() != 0) failErrno(file_.error(), location, file_.path());
    fail(ErrorCode::kDeviceIo, location, file_.path() + ": " + cairo_status_to_string(status));
  }

  // Each further copy is the same stream again, from a fresh page.
  void replaySpool() {
    std::fflush(spool_);
    std::rewind(spool_);
    char chunk[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, spool_)) > 0) pager_.feed({chunk, got});
    if (std::ferror(spool_)) failErrno(EIO, Location::kPrinterClose, file_.path());
    pager_.finish();
    endSheet();
  }

  void closeSpool() noexcept {
    if (spool_ != nullptr) std::fclose(spool_);
    // Cleared so that drop() after finish() does not close the stream twice.
    spool_ = nullptr;
  }

  PdfFile file_;
  TextPager pager_;
  int copies_ = 1;
  const int numberUp_;
  int slot_ = 0;              // pages on the sheet begun
  std::uint64_t sheets_ = 0;  // sheets ended
  std::uint64_t pagesBegun_ = 0;
  std::vector<PrintPart> parts_;
  std::size_t nextPart_ = 0;
  MonospaceFont* font_ = nullptr;
  PageLayout layout_;
  PaperSize sheet_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::vector<cairo_glyph_t> glyphs_;
  std::FILE* spool_ = nullptr;  // the stream, kept for the copies after the first
  bool dropping_ = false;
};

PdfSink::PdfSink(std::string path, PrintOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

PdfSink::~PdfSink() { abandon(); }

void PdfSink::open(const std::string& title, int widestLine) {
  abandon();
  PdfSettings settings = pdfSettings(options_, path_);
  PaperSize paper = choosePaper(settings.media, path_);
  MonospaceFont& font = MonospaceFont::get(path_);
  int columns = widestLine > 0 ? widestLine : kDefaultWidestLine;
  PageLayout layout = layOutPage(paper, font.metrics(), columns, Document::linesOnPage(settings));
  auto document = std::make_unique<Document>(path_, options_, settings);
  // One part: the printout itself is the bookmark.
  std::vector<PrintPart> parts = options_.parts;
  if (parts.empty()) parts.push_back({1, title});
  document->start(title, layout, sheetFor(paper, layout, settings.numberUp), font,
                  std::move(parts));
  document_ = std::move(document);
}

void PdfSink::write(const char* data, std::size_t size) {
  if (!document_) fail(ErrorCode::kInternal, Location::kPrinterWrite, path_ + ": not open");
  document_->write(data, size);
}

void PdfSink::close() {
  if (!document_) return;
  // Whatever happens, this printout is over.
  std::unique_ptr<Document> document = std::move(document_);
  // If this throws, the sink already counts as closed, and the local pointer destroys the
  // document, which discards its file.
  document->finish();
}

void PdfSink::abandon() noexcept { document_.reset(); }

}  // namespace tk
