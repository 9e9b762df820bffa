// Every sink that wraps a destination (a title, pages, copies, and all of
// them stacked as the command line stacks them) against every trait of the
// destination: the printer stream sees each trait through each wrapper as
// it sees the bare destination, and each wrapper drives the destination
// only through the calls that never wait, so that the stop, a resize and a
// signal are answered whatever the combination.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "destinations/copies_sink.h"
#include "destinations/session_pdf_sink.h"
#include "printer/forwarding_sink.h"
#include "printer/page_range_sink.h"
#include "printer/polled_sink.h"
#include "printer/printer_stream.h"
#include "printer/printer_waiter.h"
#include "testing/failure_of.h"

namespace tk {
namespace {

constexpr std::size_t kEndless = static_cast<std::size_t>(-1);

// What the destination below the wrappers did, and how it behaves.
struct Destination {
  SinkTraits traits;
  // It opens and finishes a printout only after this many waits of the
  // program for it, and takes `perWait` bytes after each wait.
  int waitsToOpen = 0;
  int waitsToClose = 0;
  std::size_t perWait = kEndless;

  std::string bytes;
  std::vector<int> widestLines;  // as each open was told
  int opens = 0;
  int closes = 0;
  int abandons = 0;
  int waits = 0;
  // Calls that did nothing since the program last waited: a wrapper that
  // calls again and again without the program waiting is waiting on its
  // own, where no key, resize or signal is seen.
  int idleCalls = 0;

  std::size_t credit = 0;
  std::size_t reserve = 0;  // after a stop, the room a pipe keeps for the eject
  bool closing = false;

  void afterWait() {
    ++waits;
    credit = credit > kEndless - perWait ? kEndless : credit + perWait;
    if (opens == 0 && waitsToOpen > 0) --waitsToOpen;
    if (closing && waitsToClose > 0) --waitsToClose;
    // A printout that waits for ever is a test that hangs.
    if (waits > 100000) fail(ErrorCode::kInternal, Location::kPrinterWrite, "waits for ever");
  }
  void idle(const char* call) {
    if (++idleCalls <= 3) return;
    ADD_FAILURE() << call << " called again and again with no wait of the program between";
    fail(ErrorCode::kInternal, Location::kPrinterWrite, "a wrapper waits on its own");
  }
};

// The destination seen only through the core of the sink contract.
class CoreSink final : public PrinterSink {
 public:
  explicit CoreSink(Destination& d) : d_(d) {}

  bool tryOpen(const std::string&, int widestLine) override {
    d_.widestLines.push_back(widestLine);
    if (d_.waitsToOpen > 0) {
      d_.idle("tryOpen");
      return false;
    }
    ++d_.opens;
    d_.closing = false;
    return true;
  }
  std::size_t writeSome(const char* data, std::size_t size) override {
    std::size_t took = std::min(size, d_.credit);
    d_.credit -= took;
    std::size_t fromReserve = std::min(size - took, d_.reserve);
    d_.reserve -= fromReserve;
    took += fromReserve;
    if (took == 0 && size > 0) d_.idle("writeSome");
    d_.bytes.append(data, took);
    return took;
  }
  bool tryClose() override {
    d_.closing = true;
    if (d_.waitsToClose > 0) {
      d_.idle("tryClose");
      return false;
    }
    ++d_.closes;
    d_.closing = false;
    return true;
  }
  // Tried again at once: a wrapper that waits on this itself spins.
  WaitSet waitSet() const override { return WaitSet().retryAfter(0); }
  void releaseReserve() override { d_.reserve = kStopReserve; }
  void abandon() noexcept override { ++d_.abandons; }
  SinkTraits traits() const override { return d_.traits; }

 private:
  Destination& d_;
};

// The program's waiter: a step of the destination at each wait. With
// `keysEnd`, a key typed ends every wait that a key may end.
class StepWaiter final : public PrinterWaiter {
 public:
  explicit StepWaiter(Destination& d) : d_(d) {}
  bool wait(const WaitSet&, Keys keys) override {
    d_.idleCalls = 0;
    if (keysEnd && keys == Keys::kEndWait) return false;
    d_.afterWait();
    return true;
  }
  bool keysEnd = false;

 private:
  Destination& d_;
};

using Wrap = std::function<std::unique_ptr<PrinterSink>(std::unique_ptr<PrinterSink>)>;

// The one destination below, for a wrapper that makes a destination of its
// own for every printout (a session's PDF).
class Borrowed final : public ForwardingSink {
 public:
  explicit Borrowed(std::shared_ptr<PrinterSink> d)
      : ForwardingSink(std::make_unique<Lent>(*d)), owner_(std::move(d)) {}

 private:
  class Lent final : public PrinterSink {
   public:
    explicit Lent(PrinterSink& d) : d_(d) {}
    bool tryOpen(const std::string& t, int w) override { return d_.tryOpen(t, w); }
    std::size_t writeSome(const char* data, std::size_t size) override {
      return d_.writeSome(data, size);
    }
    bool tryClose() override { return d_.tryClose(); }
    WaitSet waitSet() const override { return d_.waitSet(); }
    void releaseReserve() override { d_.releaseReserve(); }
    void abandon() noexcept override { d_.abandon(); }
    SinkTraits traits() const override { return d_.traits(); }

   private:
    PrinterSink& d_;
  };
  std::shared_ptr<PrinterSink> owner_;
};

struct Wrapper {
  const char* name;
  Wrap wrap;
};

const std::vector<Wrapper>& wrappers() {
  static const std::vector<Wrapper> all = {
      {"bare", [](std::unique_ptr<PrinterSink> d) { return d; }},
      {"forwarding",
       [](std::unique_ptr<PrinterSink> d) {
         return std::make_unique<ForwardingSink>(std::move(d));
       }},
      {"titled",
       [](std::unique_ptr<PrinterSink> d) {
         return std::make_unique<TitledSink>(std::move(d), "Session 4");
       }},
      {"pages",
       [](std::unique_ptr<PrinterSink> d) {
         return std::make_unique<PageRangeSink>(
             std::move(d), std::vector<PageRange>{PageRange{1, 1}, PageRange{3, 0}});
       }},
      {"copies",
       [](std::unique_ptr<PrinterSink> d) {
         return std::make_unique<CopiesSink>(std::move(d), 2);
       }},
      {"session PDF",
       [](std::unique_ptr<PrinterSink> d) {
         std::shared_ptr<PrinterSink> shared = std::move(d);
         return std::make_unique<SessionPdfSink>(PrintOptions{}, 55, [shared](const PrintOptions&) {
           return std::make_unique<Borrowed>(shared);
         });
       }},
      // As the command line stacks them: pages outside, then the title,
      // then the copies.
      {"pages+titled+copies",
       [](std::unique_ptr<PrinterSink> d) {
         std::unique_ptr<PrinterSink> copies = std::make_unique<CopiesSink>(std::move(d), 3);
         auto titled = std::make_unique<TitledSink>(std::move(copies), "Session 4");
         return std::make_unique<PageRangeSink>(std::move(titled),
                                                std::vector<PageRange>{PageRange{1, 1}});
       }},
  };
  return all;
}

// One trait of the destination, and what the stream does that shows it.
struct Trait {
  const char* name;
  SinkTraits traits;
  std::function<std::string(PrinterStream&, Destination&)> seen;
};

std::string yesNo(bool value) { return value ? "yes" : "no"; }

const std::vector<Trait>& traits() {
  static const std::vector<Trait> all = {
      {"cp437",
       {.cp437 = true},
       [](PrinterStream& stream, Destination&) {
         stream.put(0xC4);
         return std::string(stream.glyphs().of(0xC4));
       }},
      {"widestLineFirst",
       {.widestLineFirst = true},
       [](PrinterStream& stream, Destination& d) {
         bool wants = stream.wantsWidestLine();
         if (wants) stream.setWidestLine(83);
         stream.put('a');
         return yesNo(wants) + " " + std::to_string(d.widestLines.at(0));
       }},
      {"appendedFile",
       {.appendedFile = "./TKSUPT3"},
       [](PrinterStream& stream, Destination&) {
         stream.put('a');
         return stream.appendedFile();
       }},
      {"mayStall",
       {.mayStall = true},
       [](PrinterStream& stream, Destination&) {
         stream.put('a');
         return yesNo(stream.takesLongRuns());
       }},
      // It takes nothing until the program waits for it: a stream that
      // knows it may take nothing for long waits while half its buffer is
      // still free.
      {"mayTakeNothingForLong",
       {.mayTakeNothingForLong = true},
       [](PrinterStream& stream, Destination& d) {
         stream.text(std::string(PrinterStream::kBufferSize / 2 + 1, 'x'));
         return yesNo(d.waits > 0);
       }},
  };
  return all;
}

// What the stream shows of `trait` over `wrapper` and a destination with
// `traits`.
std::string seenThrough(const Wrapper& wrapper, const Trait& trait, const SinkTraits& traits) {
  Destination d;
  d.traits = traits;
  auto sink = wrapper.wrap(std::make_unique<CoreSink>(d));
  EXPECT_EQ(sink->traits(), traits) << wrapper.name;
  StepWaiter waiter(d);
  PrinterStream stream(*sink, &waiter);
  stream.setCharset(PrinterCharset::kAuto);
  stream.begin("Rules sheet");
  std::string seen = trait.seen(stream, d);
  stream.end();
  EXPECT_EQ(d.closes, 1) << wrapper.name << " " << trait.name;
  return seen;
}

TEST(SinkWrappers, EveryTraitReachesTheStreamThroughEveryWrapper) {
  for (const Trait& trait : traits()) {
    const std::string bare = seenThrough(wrappers().front(), trait, trait.traits);
    // The trait makes a difference the stream shows.
    EXPECT_NE(bare, seenThrough(wrappers().front(), trait, SinkTraits{})) << trait.name;
    for (const Wrapper& wrapper : wrappers()) {
      EXPECT_EQ(seenThrough(wrapper, trait, trait.traits), bare)
          << trait.name << " through " << wrapper.name;
      // With the other traits set as well, none hides this one.
      SinkTraits every{.cp437 = true,
                       .widestLineFirst = true,
                       .appendedFile = "./TKSUPT3",
                       .mayStall = trait.traits.mayStall,
                       .mayTakeNothingForLong = trait.traits.mayTakeNothingForLong};
      EXPECT_EQ(seenThrough(wrapper, trait, every), seenThrough(wrappers().front(), trait, every))
          << trait.name << " with every trait, through " << wrapper.name;
    }
  }
}

// Three pages of lines, and the eject.
void printThreePages(PrinterStream& stream) {
  stream.begin("Rules sheet");
  for (int page = 1; page <= 3; ++page) {
    for (int line = 0; line < 20; ++line) {
      stream.text("page " + std::to_string(page) + " line " + std::to_string(line) +
                  std::string(50, '.'));
      stream.lineEnd();
    }
    stream.formFeed();
    stream.lineEnd();
  }
  stream.end();
}

// The printout `wrapper` makes of three pages on a destination with
// `traits` that takes `perWait` bytes at each wait and opens and finishes
// only after a wait.
std::string printedThrough(const Wrapper& wrapper, const SinkTraits& traits, std::size_t perWait,
                           Destination& d) {
  d.traits = traits;
  d.perWait = perWait;
  d.waitsToOpen = d.waitsToClose = perWait == kEndless ? 0 : 1;
  auto sink = wrapper.wrap(std::make_unique<CoreSink>(d));
  StepWaiter waiter(d);
  PrinterStream stream(*sink, &waiter);
  auto failure = failureOf([&] { printThreePages(stream); });
  EXPECT_FALSE(failure) << wrapper.name << ": " << (failure ? failure->detail : "");
  return d.bytes;
}

TEST(SinkWrappers, EveryWrapperWaitsOnlyThroughTheStream) {
  const SinkTraits kinds[] = {{.mayStall = true}, {.mayTakeNothingForLong = true}, {}};
  for (const Wrapper& wrapper : wrappers()) {
    for (const SinkTraits& traits : kinds) {
      const std::string kind = traits.mayStall                ? "stalls"
                               : traits.mayTakeNothingForLong ? "takes nothing for long"
                                                              : "plain";
      Destination fast;
      const std::string whole = printedThrough(wrapper, traits, kEndless, fast);
      ASSERT_FALSE(whole.empty()) << wrapper.name;
      // A destination that takes little at a time gets the same bytes, and
      // every pause of it was the program's own wait.
      Destination slow;
      EXPECT_EQ(printedThrough(wrapper, traits, 97, slow), whole) << wrapper.name << ", " << kind;
      EXPECT_GT(slow.waits, static_cast<int>(whole.size() / 97) - 1)
          << wrapper.name << ", " << kind;
      EXPECT_EQ(slow.closes, 1) << wrapper.name << ", " << kind;
      EXPECT_EQ(slow.abandons, 0) << wrapper.name << ", " << kind;
    }
  }
}

TEST(SinkWrappers, AStopEndsThePrintoutWithTheEjectThroughEveryWrapper) {
  for (const Wrapper& wrapper : wrappers()) {
    // A printer that stalls and takes nothing more: after the stop only the
    // room its pipe kept for the eject is there.
    Destination d;
    d.traits.mayStall = true;
    d.perWait = 0;
    d.credit = 1000;
    d.waitsToClose = 1;  // a command that has not ended
    auto sink = wrapper.wrap(std::make_unique<CoreSink>(d));
    StepWaiter waiter(d);
    waiter.keysEnd = true;  // the user typed S
    PrinterStream stream(*sink, &waiter);
    auto failure = failureOf([&] {
      stream.begin("Rules sheet");
      for (int line = 0; line < 40; ++line) {
        stream.text(std::string(70, 'x'));
        stream.lineEnd();
      }
      stream.stop(StopAfter::kCharacter);
      stream.formFeed();
      stream.end();
    });
    EXPECT_FALSE(failure) << wrapper.name << ": " << (failure ? failure->detail : "");
    EXPECT_LE(d.waits, 1) << wrapper.name;
    EXPECT_FALSE(stream.printing()) << wrapper.name;
    // The eject is the last thing the printer got: no copy follows it.
    ASSERT_FALSE(d.bytes.empty()) << wrapper.name;
    EXPECT_EQ(d.bytes.back(), '\f') << wrapper.name;
    EXPECT_EQ(d.bytes.find('\f'), d.bytes.size() - 1) << wrapper.name;
    EXPECT_EQ(d.closes + d.abandons, 1) << wrapper.name;
  }
}

}  // namespace
}  // namespace tk
