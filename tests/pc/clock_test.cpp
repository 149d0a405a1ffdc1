// The machine clock: events at their own ticks, re-arming, ties, what host
// time counts in fast time, and how real time follows the host's clock.
#include "pc/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

TEST(Clock, EventsRunAtTheirOwnTicksInOrderAndReArmWithoutDrift) {
  pc::Clock clock(pc::ClockMode::Manual);
  std::vector<std::pair<char, uint64_t>> log;
  uint64_t occurrences = 0;
  pc::Clock::Event a(clock, [&] { log.push_back({'a', clock.now()}); });
  pc::Clock::Event periodic(clock, [&] {
    log.push_back({'p', clock.now()});
    ++occurrences;
    periodic.schedule(pc::tickOfOccurrence(0, occurrences + 1, 3));  // three times a second
  });
  pc::Clock::Event b(clock, [&] { log.push_back({'b', clock.now()}); });
  periodic.schedule(pc::tickOfOccurrence(0, 1, 3));
  b.schedule(1000);
  a.schedule(1000);  // same tick, scheduled later: runs later
  pc::Clock::Event cancelled(clock, [&] { log.push_back({'x', clock.now()}); });
  cancelled.schedule(500);
  cancelled.cancel();
  clock.advance(pc::kPitInputHz / 2);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], (std::pair<char, uint64_t>{'b', 1000}));
  EXPECT_EQ(log[1], (std::pair<char, uint64_t>{'a', 1000}));
  EXPECT_EQ(log[2], (std::pair<char, uint64_t>{'p', pc::kPitInputHz / 3}));
  EXPECT_EQ(clock.now(), pc::kPitInputHz / 2);
  log.clear();
  clock.advanceTo(pc::ticksFromSeconds(3600));
  EXPECT_EQ(log.size(), 3u * 3600 - 1);
  EXPECT_EQ(log.back().second, pc::ticksFromSeconds(3600))
      << "the 10,800th third of a second, exactly";
  EXPECT_EQ(clock.nextDue(), pc::tickOfOccurrence(0, 3u * 3600 + 1, 3));
}

TEST(Clock, BusCyclesMakeOneMicrosecondEach) {
  pc::Clock clock(pc::ClockMode::Manual);
  for (int i = 0; i < 1000000; ++i) clock.busCycle();
  EXPECT_EQ(clock.now(), pc::kPitInputHz);
}

TEST(Clock, IdleJumpsToTheNextEventInManualAndFastTime) {
  for (pc::ClockMode mode : {pc::ClockMode::Manual, pc::ClockMode::Fast}) {
    pc::Clock clock(mode);
    bool ran = false;
    pc::Clock::Event e(clock, [&] { ran = true; });
    uint64_t at = clock.now() + pc::ticksFromSeconds(100);
    e.schedule(at);
    clock.waitForEvent();
    EXPECT_GE(clock.now(), at);
    EXPECT_LT(clock.now(), at + pc::ticksFromMilliseconds(50));
    clock.runDue();
    EXPECT_TRUE(ran);
  }
}

TEST(Clock, FastTimeCountsComputationButNotAStalledHost) {
  pc::Clock clock(pc::ClockMode::Fast);
  clock.runDue();
  uint64_t start = clock.now();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  clock.runDue();
  EXPECT_GE(clock.now() - start, pc::ticksFromMilliseconds(3)) << "computation is timed truly";
  start = clock.now();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_LE(clock.now() - start, pc::kFastStretch) << "a stall counts at most 20 ms";
  clock.runDue();
  EXPECT_LE(clock.now() - start, pc::kFastStretch + pc::ticksFromMilliseconds(5));
  uint64_t before = clock.now();
  clock.busCycle();
  EXPECT_GT(clock.now(), before) << "and never runs backwards";
}

TEST(Clock, RealTimeWaitSleepsUntilTheEventOrAWake) {
  pc::Clock clock(pc::ClockMode::RealTime);
  pc::Clock::Event e(clock, [] {});
  e.schedule(clock.now() + pc::ticksFromMilliseconds(30));
  auto t0 = std::chrono::steady_clock::now();
  clock.waitForEvent(pc::ticksFromSeconds(5));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(29));
  EXPECT_LT(waited, std::chrono::seconds(2));
  e.cancel();
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.wake();
  });
  t0 = std::chrono::steady_clock::now();
  clock.waitForEvent(pc::ticksFromSeconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "woken early";
  waker.join();
}

// The host's clock as a test sets it: syncDue() says what the test says, and
// a sleep moves the host's time to its end.
struct TestHostTime final : pc::HostTime {
  uint64_t time = 0;
  bool due = false;
  int reads = 0;
  std::vector<uint64_t> sleeps;
  uint64_t ticks() override {
    ++reads;
    return time;
  }
  bool syncDue() override { return due; }
  void sleepUntil(uint64_t tick) override {
    sleeps.push_back(tick);
    if (tick > time) time = tick;
  }
  void wake() override {}
};

struct RealTimeClock {
  TestHostTime* host;
  std::unique_ptr<pc::Clock> clock;
  explicit RealTimeClock(uint64_t start = 0) {
    auto h = std::make_unique<TestHostTime>();
    h->time = start;
    host = h.get();
    clock = std::make_unique<pc::Clock>(pc::ClockMode::RealTime, std::move(h));
  }
};

TEST(Clock, RealTimePortAccessesMoveTheClockWithoutReadingTheHost) {
  RealTimeClock rt(pc::ticksFromSeconds(5));
  pc::Clock& clock = *rt.clock;
  EXPECT_EQ(clock.now(), pc::ticksFromSeconds(5)) << "starts at the host's time";
  const int reads = rt.host->reads;
  rt.host->time += pc::ticksFromMilliseconds(50);  // the host moves, but no sync is due
  clock.busCycle();
  clock.runDue();
  EXPECT_EQ(clock.now(), pc::ticksFromSeconds(5) + 1) << "a bus cycle of about 1 us";
  // Bus cycles alone stop at kRealTimeSync past the host's time last read.
  for (int i = 0; i < 1000; ++i) {
    clock.busCycle();
    clock.runDue();
  }
  EXPECT_EQ(clock.now(), pc::ticksFromSeconds(5) + pc::kRealTimeSync);
  EXPECT_EQ(rt.host->reads, reads) << "no host read while no sync is due";
  // The next interrupt point after a sync is due takes the host's time.
  rt.host->due = true;
  clock.runDue();
  EXPECT_EQ(clock.now(), pc::ticksFromSeconds(5) + pc::ticksFromMilliseconds(50));
}

TEST(Clock, FastTimeReadsTheHostOnlyWhenTheCounterSaysItMoved) {
  auto owned = std::make_unique<TestHostTime>();
  TestHostTime& host = *owned;
  host.time = 1000;
  pc::Clock clock(pc::ClockMode::Fast, std::move(owned));
  EXPECT_EQ(clock.now(), 0u) << "fast time starts at 0, wherever the host's clock stands";
  const int reads = host.reads;
  host.time += 500;  // computing, but the counter says not yet
  for (int i = 0; i < 1000; ++i) {
    clock.busCycle();
    clock.runDue();
  }
  EXPECT_EQ(clock.now(), 1193u) << "a thousand accesses of about 1 us each, nothing more";
  EXPECT_EQ(host.reads, reads) << "and no read of the host's clock";
  host.due = true;
  clock.runDue();
  EXPECT_EQ(clock.now(), 1193u + 500u) << "the host's time, taken once the counter says so";
  // Waiting for the host: the time before the wait counts, the wait does not.
  host.due = false;
  host.time += 300;
  clock.whileStopped([&] { host.time += 100000; });
  EXPECT_EQ(clock.now(), 1193u + 800u);
  host.due = true;
  host.time += 7;
  EXPECT_EQ(clock.now(), 1193u + 807u);
  // VGA register writes (untimed) leave even the counter unasked, but not
  // more than kUntimedRun in a row.
  const int before = host.reads;
  for (int i = 1; i < pc::kUntimedRun; ++i) clock.runDue(false);
  EXPECT_EQ(host.reads, before);
  clock.runDue(false);
  EXPECT_EQ(host.reads, before + 1);
}

TEST(Clock, RealTimeUntimedAccessesAskTheHostAtLeastEverySixteenth) {
  RealTimeClock rt;
  pc::Clock& clock = *rt.clock;
  rt.host->due = true;
  rt.host->time = 500;
  for (int i = 1; i < pc::kUntimedRun; ++i) clock.runDue(false);
  EXPECT_EQ(clock.now(), 0u) << "VGA register writes leave the host's clock unread";
  clock.runDue(false);
  EXPECT_EQ(clock.now(), 500u) << "but not more than kUntimedRun in a row";
  rt.host->time = 900;
  clock.runDue(false);
  clock.runDue();
  EXPECT_EQ(clock.now(), 900u) << "any other access asks at once";
}

TEST(Clock, RealTimeNeverRunsBackWhenBusCyclesRanAhead) {
  RealTimeClock rt(1000);
  pc::Clock& clock = *rt.clock;
  for (int i = 0; i < 1000; ++i) clock.busCycle();  // ahead of a host that stood still
  const uint64_t ahead = clock.now();
  ASSERT_EQ(ahead, 1000u + pc::kRealTimeSync);
  rt.host->due = true;
  rt.host->time = 1000 + pc::kRealTimeSync / 2;
  clock.runDue();
  EXPECT_EQ(clock.now(), ahead) << "held, not taken back";
  // The lead is absorbed: from the host's time now, bus cycles may go
  // kRealTimeSync further, and the host's time wins once it passes.
  for (int i = 0; i < 1000; ++i) clock.busCycle();
  EXPECT_EQ(clock.now(), rt.host->time + pc::kRealTimeSync);
  rt.host->time = 5000;
  clock.runDue();
  EXPECT_EQ(clock.now(), 5000u);
}

TEST(Clock, RealTimeWaitTakesTheHostsTimeAndSleepsToTheEvent) {
  RealTimeClock rt;
  pc::Clock& clock = *rt.clock;
  bool ran = false;
  pc::Clock::Event e(clock, [&] { ran = true; });
  e.schedule(pc::ticksFromMilliseconds(30));
  rt.host->time = pc::ticksFromMilliseconds(10);  // computing, no sync due
  clock.waitForEvent(pc::ticksFromSeconds(5));
  ASSERT_EQ(rt.host->sleeps.size(), 1u);
  EXPECT_EQ(rt.host->sleeps[0], pc::ticksFromMilliseconds(30)) << "until the event, nothing longer";
  EXPECT_EQ(clock.now(), pc::ticksFromMilliseconds(30)) << "after the sleep, the host's time";
  clock.runDue();
  EXPECT_TRUE(ran);
  // An event already due: no sleep, but the count is the host's time.
  e.schedule(pc::ticksFromMilliseconds(31));
  rt.host->time = pc::ticksFromMilliseconds(40);
  clock.waitForEvent();
  EXPECT_EQ(rt.host->sleeps.size(), 1u);
  EXPECT_EQ(clock.now(), pc::ticksFromMilliseconds(40));
}

TEST(Clock, RealTimeSteadyClockShowsTheTimeSpentComputing) {
  // The host's own clock: after 2 ms without a port access, the first
  // interrupt point shows them, and the count never runs backwards.
  pc::Clock clock(pc::ClockMode::RealTime);
  // Past the counter's measurement (10 ms), so that syncDue() no longer
  // answers true on every call.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  clock.waitForEvent(0);
  for (int round = 0; round < 5; ++round) {
    clock.runDue();
    const uint64_t before = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clock.busCycle();
    clock.runDue();
    EXPECT_GE(clock.now() - before, pc::ticksFromMilliseconds(2)) << "the 2 ms counted";
  }
  uint64_t last = clock.now();
  for (int i = 0; i < 200000; ++i) {
    clock.busCycle();
    clock.runDue();
    ASSERT_GE(clock.now(), last);
    last = clock.now();
  }
}

}  // namespace
