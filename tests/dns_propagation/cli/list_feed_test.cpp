// The list read on a thread of its own: each line handed over as it comes,
// a stop that ends the reader whatever the input does, bounded work on input
// that holds no line, a read error told apart from the end; and the loop
// over a list that never waits on its input, timed on the scheduler's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/dns_propagation/cli/test_pipe.h"
#include "tests/quorcore/store/scratch.h"
#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/cli/domain_list.h"
#include "tools/dns_propagation/cli/list_feed.h"
#include "tools/dns_propagation/cli/list_input.h"
#include "tools/dns_propagation/cli/list_run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace dns_propagation::cli;
using dns_propagation::Asking;
using dns_propagation::JobStopped;
using dns_propagation::LookupPlan;
using dns_propagation::Query;
using dns_propagation::SteadyClock;
using test_support::VirtualEngine;
using namespace std::chrono_literals;

const SteadyClock::time_point T0 = VirtualEngine::START;

// Waits (a real while, at most ten seconds) until the feed has an entry.
std::optional<ListEntry> next_of(ListFeed& feed) {
  for (int i = 0; i < 200; ++i) {
    if (std::optional<ListEntry> entry = feed.take()) return entry;
    if (!feed.more()) return std::nullopt;
    feed.wait(50ms);
  }
  return std::nullopt;
}

void wait_for_end(ListFeed& feed) {
  for (int i = 0; i < 200 && feed.more(); ++i) {
    while (feed.take()) {
    }
    feed.wait(50ms);
  }
}

// A stream that gives its chunks one underflow at a time and counts how
// many it was asked for.
class Chunks : public std::streambuf {
 public:
  explicit Chunks(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  std::size_t asked = 0;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (asked == chunks_.size()) return traits_type::eof();
    std::string& chunk = chunks_[asked++];
    setg(chunk.data(), chunk.data(), chunk.data() + chunk.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<std::string> chunks_;
};

TEST(ListReader, GivesALineTooLongBeforeReadingTheRestOfIt) {
  Chunks chunks(
      {std::string(MAX_LIST_LINE + 100, 'x'), std::string(10000, 'y'), "\nnext.example\n"});
  std::istream in(&chunks);
  ListReader reader(in, "");
  const std::optional<ListEntry> bad = reader.next();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->number, 1u);
  EXPECT_EQ(bad->line.error, "line too long: more than 4096 bytes");
  // The rest of the line may never come (an endless line): nothing more was asked.
  EXPECT_EQ(chunks.asked, 1u);
  const std::optional<ListEntry> next = reader.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, 2u);
  EXPECT_EQ(next->line.query.domain, "next.example");
  EXPECT_FALSE(reader.next());
}

TEST(ListFeed, HandsOverEachLineAsItComes) {
  dnsprop_test::TestPipe pipe;
  ListFeed feed(handle_input(pipe.read_end()), "");
  pipe.put("first.example\n");
  std::optional<ListEntry> first = next_of(feed);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 1u);
  EXPECT_EQ(first->line.query.domain, "first.example");
  // Nothing more until it is written; the reader waits, the taker does not.
  EXPECT_FALSE(feed.take());
  EXPECT_TRUE(feed.more());
  pipe.put("# a note\nsecond.example mx\nthird.");
  std::optional<ListEntry> second = next_of(feed);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 3u);
  EXPECT_EQ(second->line.query.type, "MX");
  pipe.put("example\n");
  EXPECT_EQ(next_of(feed)->line.query.domain, "third.example");
  pipe.close_write();
  wait_for_end(feed);
  EXPECT_FALSE(feed.more());
  EXPECT_EQ(feed.failure(), std::nullopt);
}

TEST(ListFeed, AStopEndsTheReaderWhateverTheInputDoes) {
  {
    SCOPED_TRACE("a pipe that stays silent");
    dnsprop_test::TestPipe pipe;
    ListFeed feed(handle_input(pipe.read_end()), "");
    feed.wait(20ms);
    EXPECT_TRUE(feed.more());
    // The destructor stops it and waits for it: a reader left waiting on
    // the pipe would hold the test here.
  }
  {
    SCOPED_TRACE("a reader held by a full queue");
    dnsprop_test::TestPipe pipe;
    ListFeed feed(handle_input(pipe.read_end()), "", 2);
    for (int i = 0; i < 10; ++i) pipe.put("n" + std::to_string(i) + ".example\n");
    EXPECT_TRUE(next_of(feed));
    feed.stop();
    wait_for_end(feed);
    EXPECT_FALSE(feed.more());
  }
#ifndef _WIN32
  {
    SCOPED_TRACE("a FIFO that no writer opens");
    const store_test::ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0600), 0);
    OpenedInput opened = open_list_input(dir / "list");
    ASSERT_TRUE(opened.input) << opened.failure;
    ListFeed feed(std::move(opened.input), "");
    feed.wait(20ms);
    EXPECT_TRUE(feed.more());
  }
  {
    // Endless, but its first bytes are NULs, as only UTF-16 without a byte
    // order mark begins: one bad line, and the reader ends there.
    SCOPED_TRACE("/dev/zero");
    OpenedInput opened = open_list_input("/dev/zero");
    ASSERT_TRUE(opened.input) << opened.failure;
    ListFeed feed(std::move(opened.input), "");
    const std::optional<ListEntry> bad = next_of(feed);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->line.error, UNMARKED_UTF16);
    wait_for_end(feed);
    EXPECT_FALSE(feed.more());
    EXPECT_FALSE(feed.failure());
  }
#endif
}

// Endless bytes without a line break, as fast as they are asked for; it
// counts its reads and the rests it was asked to take before them.
struct Endless : ListInput {
  struct Counts {
    std::atomic<std::size_t> reads{0}, rests{0}, reads_after_rest{0};
    std::atomic<bool> rested{false};
  };
  explicit Endless(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}

  Got read(std::span<char> buffer) override {
    if (cancelled_) return Got::cancelled();
    std::memset(buffer.data(), 'x', buffer.size());
    ++counts_->reads;
    if (counts_->rested.exchange(false)) ++counts_->reads_after_rest;
    return Got::bytes(buffer.size());
  }
  bool rest(std::chrono::milliseconds) override {
    ++counts_->rests;
    counts_->rested = true;
    return !cancelled_;  // no real wait: the test counts, the clock is not its business
  }
  void cancel() override { cancelled_ = true; }

  std::shared_ptr<Counts> counts_;
  std::atomic<bool> cancelled_{false};
};

TEST(ListFeed, InputThatGivesNothingIsReadAtABoundedPace) {
  const auto counts = std::make_shared<Endless::Counts>();
  ListFeed feed(std::make_unique<Endless>(counts), "");
  ASSERT_TRUE(next_of(feed));  // the line too long, at once
  for (int i = 0; i < 200 && counts->reads < 100; ++i) feed.wait(10ms);
  feed.stop();
  wait_for_end(feed);
  // The first mebibyte at full speed; after it, a rest before every read.
  const std::size_t burst = IDLE_INPUT_BURST / INPUT_BUFFER;
  ASSERT_GE(counts->reads.load(), 100u);
  EXPECT_GE(counts->reads_after_rest.load() + burst + 1, counts->reads.load());
  EXPECT_GE(counts->rests.load() + burst + 1, counts->reads.load());
}

#ifndef _WIN32
TEST(ListFeed, AReadErrorIsToldApartFromTheEnd) {
  const store_test::ScratchDir dir;
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  {
    ListFeed feed(handle_input(folder), "");
    wait_for_end(feed);
    EXPECT_EQ(feed.failure(), std::string(std::strerror(EISDIR)));
  }
  ::close(folder);
}
#endif

// The Windows console is read only once a read would return at once.
TEST(ConsoleLineReady, WantsEnterInLineModeAndAnyCharacterOtherwise) {
  const ConsoleKey letter_down{true, false, true};
  const ConsoleKey letter_up{false, false, true};
  const ConsoleKey enter_down{true, true, true};
  const ConsoleKey enter_up{false, true, true};
  const ConsoleKey shift_down{true, false, false};
  struct Row {
    const char* name;
    std::vector<ConsoleKey> keys;
    bool line_input, ready;
  };
  const std::vector<Row> rows = {
      {"nothing typed", {}, true, false},
      {"a word, no Enter yet", {letter_down, letter_up, letter_down}, true, false},
      {"a word and Enter", {letter_down, letter_up, enter_down}, true, true},
      {"only the release of an Enter", {enter_up}, true, false},
      {"raw mode: a character", {letter_down}, false, true},
      {"raw mode: a shift key alone", {shift_down, letter_up}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(console_line_ready(row.keys, row.line_input), row.ready);
  }
}

// Lines that come at set moments of the engine's clock, and, when endless,
// a list that never ends; waiting for them moves that clock.
struct TimedLines : QuerySource {
  VirtualEngine& engine;
  std::vector<std::pair<SteadyClock::time_point, std::string>> lines;
  bool endless = false;
  std::size_t given = 0;
  std::map<std::string, SteadyClock::time_point> came;

  explicit TimedLines(VirtualEngine& e) : engine(e) {}
  std::optional<Query> take() override {
    if (given == lines.size() || lines[given].first > engine.clock) return std::nullopt;
    came[lines[given].second] = engine.clock;
    return Query{lines[given++].second, "A"};
  }
  bool more() override { return endless || given < lines.size(); }
  void wait(std::chrono::milliseconds limit) override {
    SteadyClock::time_point until = engine.clock + limit;
    if (given < lines.size()) until = std::min(until, std::max(engine.clock, lines[given].first));
    engine.clock = until;
  }
};

LookupPlan parallel_plan(std::function<bool()> stop = {}) {
  LookupPlan plan;
  plan.pace = dns_propagation::Pace::parallel;
  plan.roster = {{{"R1", "10.0.0.1"}}, {{"R2", "10.0.0.2"}}};
  plan.hooks.stop_requested = std::move(stop);
  return plan;
}

TEST(LookUpList, StartsEachLineAsItComesAndHandsItOnBeforeTheNext) {
  VirtualEngine engine(1ms);
  Asking asking(engine);
  TimedLines source(engine);
  source.lines = {{T0, "a.example"}, {T0 + 5s, "b.example"}, {T0 + 9s + 3ms, "c.example"}};
  std::map<std::string, SteadyClock::time_point> handed;
  look_up_list(source, 64, asking, parallel_plan(),
               [&](const dns_propagation::Run& run) { handed[run.query.domain] = engine.clock; });
  ASSERT_EQ(handed.size(), 3u);
  for (const auto& [domain, at] : handed) {
    SCOPED_TRACE(domain);
    // Started the moment it came, handed on the moment its answers were in.
    EXPECT_EQ(source.came[domain],
              std::get<0>(*std::find_if(source.lines.begin(), source.lines.end(),
                                        [&](const auto& line) { return line.second == domain; })));
    EXPECT_EQ(at, source.came[domain] + 1ms);
  }
}

TEST(LookUpList, SeesAStopWithinItsPollWhateverTheListDoes) {
  struct Row {
    const char* name;
    std::vector<std::pair<SteadyClock::time_point, std::string>> lines;
    SteadyClock::duration latency;
  };
  const std::vector<Row> rows = {
      {"a list that never gives a line", {}, 1ms},
      {"a line whose resolvers never answer, then nothing", {{T0, "a.example"}}, 1h},
      {"lines that keep coming", {{T0, "a.example"}, {T0 + 1s, "b.example"}, {T0 + 4s, "c"}}, 1ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VirtualEngine engine(row.latency);
    Asking asking(engine);
    TimedLines source(engine);
    source.lines = row.lines;
    source.endless = true;
    const SteadyClock::time_point stop_at = T0 + 3s + 17ms;
    bool thrown = false;
    try {
      look_up_list(source, 64, asking, parallel_plan([&] { return engine.clock >= stop_at; }),
                   [](const dns_propagation::Run&) {});
    } catch (const JobStopped&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_LE(engine.clock - stop_at, 100ms);
    // Nothing was sent once the stop was asked for.
    for (const VirtualEngine::Sent& s : engine.sent) EXPECT_LT(s.at, stop_at);
  }
}

}  // namespace
