/*
 * Works out from the destination's kind and the print options whether printouts get page headers,
 * and from that whether the instructions are paged.
 */
#include "shell/printout_paging.h"

#include "printer/destination_kind.h"
#include "printer/page_header.h"

namespace tk {

PrintoutPaging printoutPaging(const std::string& destination, const PrintOptions& options,
                              std::string date) {
  DestinationKind kind = destinationKind(destination);
  bool printService = kind == DestinationKind::kQueue || kind == DestinationKind::kPrinterUri;
  PrintoutPaging paging;
  paging.headers = programLaysOutHeaders(destination, options);
  if (paging.headers) {
    // Date and title are filled in only with headers; otherwise they keep their start values.
    paging.headerDate = std::move(date);
    paging.headerTitle = options.title;
  }
  paging.pagedInstructions = paging.headers || printService || kind == DestinationKind::kPdf;
  return paging;
}

}  // namespace tk
