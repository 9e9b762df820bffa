// A printer destination behind a pipe that nobody reads yet, for the tests
// of the destinations that may stall.
#ifndef THORNKEEPER_TESTING_STALLED_PIPE_H_
#define THORNKEEPER_TESTING_STALLED_PIPE_H_

#include <gtest/gtest.h>

#include <string>

#include "printer/polled_sink.h"
#include "printer/printer_sink.h"

namespace tk {

// Writes `big` to `sink` until its small pipe is full: the first write takes
// some of it and at most the pipe's size, the next nothing, and the sink
// then waits for room to write. Gives how much went in.
inline std::size_t fillStalledPipe(PrinterSink& sink, const std::string& big) {
  std::size_t sent = sink.writeSome(big.data(), big.size());
  EXPECT_GT(sent, 0u);
  EXPECT_LE(sent, static_cast<std::size_t>(kStallingPipeSize));
  EXPECT_EQ(sink.writeSome(big.data(), big.size()), 0u);
  WaitSet wait = sink.waitSet();
  EXPECT_GE(wait.count, 1);
  EXPECT_TRUE(wait.count >= 1 && wait.watches[0].output);
  return sent;
}

}  // namespace tk

#endif  // THORNKEEPER_TESTING_STALLED_PIPE_H_
