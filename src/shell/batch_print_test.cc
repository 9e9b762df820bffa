/*
 * Prints two parts from in-memory files to a recording sink, to pin that a destination clashing
 * with the second part stops the first as well.
 */
#include "shell/batch_print.h"

#include <gtest/gtest.h>

#include "reading/sheet_codec.h"
#include "testing/program_case.h"

namespace tk {
namespace {

TEST(BatchPrint, AFileThatALaterPartReadsIsRefusedBeforeTheFirstPart) {
  ProgramCase run;
  MemoryPlatform& p = run.platform;
  p.fileSystem.add("TKSUPT1", encodeSheet("rules\n").bytes);
  p.fileSystem.add("INSTRUCT.DOC", "one\r\n");
  p.fileSystem.add("CATALOG", "cat\r\n");
  // A second path to CATALOG, so the refusal can't rest on comparing the names as spelled.
  p.fileSystem.addPath("./catalog", "CATALOG");
  p.printerSink.appendsTo = "./catalog";
  std::string error;
  EXPECT_EQ(printInBatch(run.program, {"rules", "instructions"}, 0, error), 1);
  EXPECT_EQ(p.printerSink.bytes, "");
  EXPECT_TRUE(p.printerSink.titles.empty());
  EXPECT_EQ(error,
            "./catalog is CATALOG, an instruction file being printed; error 54 at location 51.");
}

}  // namespace
}  // namespace tk
