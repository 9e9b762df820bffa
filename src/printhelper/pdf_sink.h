// A printer destination that is a PDF file (a path ending in .pdf): the
// printout laid out as pages, one for each page the printer stream gives,
// in DejaVu Sans Mono (found through fontconfig, embedded as a subset) at
// the largest size at which the printout's widest line and a full page fit
// the paper within the margins. The file holds one printout, and takes its
// name only once complete (PdfFile); copies follow one another in it.
#ifndef THORNKEEPER_PRINTHELPER_PDF_SINK_H_
#define THORNKEEPER_PRINTHELPER_PDF_SINK_H_

#include <memory>
#include <string>
#include <vector>

#include "base/page_geometry.h"
#include "printer/print_options.h"
#include "printhelper/waiting_sink.h"

namespace tk {

class PdfSink : public WaitingSink {
 public:
  // A printed page holds at most this many lines; a sheet printout ends
  // its pages there itself, others are cut into pages of this length.
  static constexpr int kLinesPerPage = kPrintedPageLines;
  // The widest line when none is announced: the printer's line width.
  static constexpr int kDefaultWidestLine = kPrinterLineWidth;

  // Each of options.parts has a bookmark; a printout of one part has its
  // title as its one bookmark.
  PdfSink(std::string path, PrintOptions options);
  ~PdfSink() override;

  // Drops the document: the file under the name stays as it was.
  void abandon() noexcept override;
  SinkTraits traits() const override { return {.widestLineFirst = true}; }

 private:
  class Document;

  // Failures at open: options a PDF cannot carry out, an unknown paper
  // name, the font missing, and those of PdfFile::create. `widestLine` 0
  // is kDefaultWidestLine.
  void open(const std::string& title, int widestLine) override;
  void write(const char* data, std::size_t size) override;
  // Completes the document (every copy) and puts it in place.
  void close() override;

  std::string path_;
  PrintOptions options_;
  std::unique_ptr<Document> document_;
};

}  // namespace tk

#endif  // THORNKEEPER_PRINTHELPER_PDF_SINK_H_
