// A fresh program on its own in-memory platform, for one case of a table of
// cases: each case starts from nothing, as a new run of the program does.
#ifndef THORNKEEPER_TESTING_PROGRAM_CASE_H_
#define THORNKEEPER_TESTING_PROGRAM_CASE_H_

#include <string>

#include "program/program.h"
#include "shell/start_up.h"
#include "testing/memory_platform.h"

namespace tk {

struct ProgramCase {
  // Start-up done, `bytes` stored as the sheet `file` and chosen in the menu.
  void startWithSheet(const std::string& file, const std::string& bytes) {
    platform.fileSystem.add(file, bytes);
    startProgram(program);
    program.values.sheetFileName = file;
  }

  MemoryPlatform platform;
  Program program{platform, platform.printerSink};
};

}  // namespace tk

#endif  // THORNKEEPER_TESTING_PROGRAM_CASE_H_
