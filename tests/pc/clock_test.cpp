// The machine clock: events at their own ticks, re-arming, ties, and what
// host time counts in fast time.
#include <gtest/gtest.h>

#include <thread>

#include "pc/clock.h"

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
  EXPECT_EQ(log.back().second, pc::ticksFromSeconds(3600)) << "the 10,800th third of a second, exactly";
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

}  // namespace
