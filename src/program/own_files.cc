/*
 * Compares the printer's append path with a data file through the platform and throws on a match;
 * an empty path passes.
 */
#include "program/own_files.h"

namespace tk {

void refuseAppendingTo(Program& program, const std::string& name, std::string_view role) {
  std::string path = program.printer.appendedFile();
  if (path.empty() || !program.platform.files().isDataFile(name, path)) return;
  std::string cause = path;
  cause.append(" is ").append(name).append(", ").append(role);
  fail(ErrorCode::kBadFileMode, Location::kPrinterOpen, cause);
}

}  // namespace tk
