#include "destinations/copies_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "printer/blocking_sink.h"
#include "testing/failure_of.h"

namespace tk {
namespace {

// A destination that records what it is sent, one entry per printout, and
// can refuse the write that would take it past `refuseAfter` bytes.
struct RecordingSink final : PrinterSink {
  struct Log {
    std::vector<std::string> printouts;
    std::vector<std::string> ends;  // "close" or "abandon", one per printout
    std::size_t refuseAfter = std::string::npos;
  };
  explicit RecordingSink(Log& into) : log(into) {}
  bool tryOpen(const std::string&, int) override {
    log.printouts.emplace_back();
    return true;
  }
  std::size_t writeSome(const char* data, std::size_t size) override {
    if (log.printouts.back().size() + size > log.refuseAfter) {
      fail(ErrorCode::kDiskFull, Location::kPrinterWrite, "full");
    }
    log.printouts.back().append(data, size);
    return size;
  }
  bool tryClose() override {
    log.ends.push_back("close");
    return true;
  }
  WaitSet waitSet() const override { return {}; }
  void releaseReserve() override {}
  void abandon() noexcept override {
    if (log.ends.size() < log.printouts.size()) log.ends.push_back("abandon");
  }
  SinkTraits traits() const override { return {.cp437 = true}; }
  Log& log;
};

TEST(CopiesSink, EveryCopyInOnePrintout) {
  RecordingSink::Log log;
  CopiesSink sink(std::make_unique<RecordingSink>(log), 3);
  EXPECT_TRUE(sink.traits().cp437);
  // Bytes of every value, in pieces larger than the copying chunk.
  std::string page;
  for (int i = 0; i < 200000; ++i) page += static_cast<char>(i * 7);
  blockingOpen(sink, "Rules sheet");
  blockingWrite(sink, page.data(), 1);
  blockingWrite(sink, page.data() + 1, page.size() - 1);
  blockingClose(sink);
  ASSERT_EQ(log.printouts.size(), 1u);
  EXPECT_EQ(log.printouts[0], page + page + page);
  EXPECT_EQ(log.ends, std::vector<std::string>{"close"});
  // The next printout starts from nothing.
  blockingOpen(sink, "Rules sheet");
  blockingWrite(sink, "ab", 2);
  blockingClose(sink);
  ASSERT_EQ(log.printouts.size(), 2u);
  EXPECT_EQ(log.printouts[1], "ababab");
}

TEST(CopiesSink, AFailureSendsNoFurtherCopy) {
  RecordingSink::Log log;
  CopiesSink sink(std::make_unique<RecordingSink>(log), 5);
  blockingOpen(sink, "Rules sheet");
  blockingWrite(sink, "abcd", 4);
  sink.abandon();
  EXPECT_EQ(log.printouts[0], "abcd");
  EXPECT_EQ(log.ends, std::vector<std::string>{"abandon"});

  // The destination fills up while the copies go out: what it took stays,
  // and the failure is the destination's own.
  log.refuseAfter = 10;
  blockingOpen(sink, "Rules sheet");
  blockingWrite(sink, "abcd", 4);
  auto failure = failureOf([&] { blockingClose(sink); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, ErrorCode::kDiskFull);
  EXPECT_EQ(log.printouts[1], "abcdabcd");
  EXPECT_EQ(log.ends.back(), "abandon");
}

TEST(CopiesSink, NoRoomToKeepTheCopiesFailsTheOpen) {
  RecordingSink::Log log;
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/nonexistent-folder", 1);
  CopiesSink sink(std::make_unique<RecordingSink>(log), 2);
  auto failure = failureOf([&] { blockingOpen(sink, "Rules sheet"); });
  if (saved) {
    ::setenv("TMPDIR", keep.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->location, Location::kPrinterOpen);
  EXPECT_NE(failure->detail.find("/nonexistent-folder"), std::string::npos) << failure->detail;
  EXPECT_TRUE(log.printouts.empty());
}

}  // namespace
}  // namespace tk
