#include "shell/helper_program.h"

#include <unistd.h>

#include <filesystem>

// Set by the build from its install layout; these keep an uninstalled
// build working.
#ifndef THORNKEEPER_HELPER_FROM_BINDIR
#define THORNKEEPER_HELPER_FROM_BINDIR "../lib/games/thornkeeper"
#endif
#ifndef THORNKEEPER_HELPER_DIR
#define THORNKEEPER_HELPER_DIR "/usr/local/lib/games/thornkeeper"
#endif

namespace tk {
namespace {

bool runnable(const std::filesystem::path& path) {
  std::error_code error;
  // The file type is checked too, since X_OK also holds for a folder that may be searched.
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string printHelperFor(const std::string& self) {
  std::filesystem::path installed =
      std::filesystem::path(THORNKEEPER_HELPER_DIR) / kPrintHelperName;
  std::filesystem::path own(self);
  if (self.empty() || own.is_relative()) return installed.string();
  std::filesystem::path fromBin(THORNKEEPER_HELPER_FROM_BINDIR);
  std::filesystem::path beside = own.parent_path() / kPrintHelperName;
  std::filesystem::path relative =
      (fromBin.is_absolute() ? fromBin : own.parent_path() / fromBin) / kPrintHelperName;
  relative = relative.lexically_normal();
  // The helper of the same build first: a build folder inside the source
  // tree has a folder of that tree where the installed place would be.
  if (runnable(beside)) return beside.string();
  return relative.string();
}

std::string printHelperProgram() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return printHelperFor(error ? std::string() : self.string());
}

}  // namespace tk
