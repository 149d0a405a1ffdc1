// Time stamps from the interval timer, the speed percentage and the wait
// for a block.
#include "soundcard/timing.h"

#include <gtest/gtest.h>

#include "pc/bios_data_area.h"
#include "pc/clock.h"
#include "pc/pit.h"
#include "tests/soundcard/driver_rig.h"

namespace driver {
namespace {

TEST(SpeedPercent, FromElapsedClocks) {
  const std::pair<uint32_t, uint16_t> cases[] = {
      {49715, 99},     {49716, 98}, {24857, 199}, {4971583, 0}, {4971584, 0},
      {0xFFFFFFFF, 0}, {76, 65414}, {75, 65535},  {1, 65535},   {0, 65535}};
  for (auto [elapsed, percent] : cases) EXPECT_EQ(percentForElapsed(elapsed), percent) << elapsed;
}

TEST_F(DriverTest, SpeedPercentMeasuresSinceTheLastStampAcrossTheWrap) {
  build();
  setPreciseTimer(p());
  const uint32_t now = takeStamp(p());
  // A start 49,715 clocks earlier, on the far side of the 32-bit wrap.
  p().sound.lastStamp = now - 49715;
  const uint16_t percent = speedPercent(p());
  // The stamp in speedPercent comes a few bus cycles after `now`.
  EXPECT_TRUE(percent == 99 || percent == 98) << percent;
  EXPECT_GE(p().sound.lastStamp - now, 1u);
  EXPECT_LT(p().sound.lastStamp - now, 64u);
}

TEST_F(DriverTest, TimerModesAreTwoAndThreeWithFullCount) {
  build();
  setPreciseTimer(p());
  EXPECT_EQ(m().pit().channel(0).mode, 2);
  EXPECT_EQ(m().pit().channel(0).reload, 65536u);
  setStandardTimer(p());
  EXPECT_EQ(m().pit().channel(0).mode, 3);
  EXPECT_EQ(m().pit().channel(0).reload, 65536u);
}

TEST_F(DriverTest, StampAcrossAPendingTickFollowsThePreviousOne) {
  build();
  setPreciseTimer(p());
  m().idle();  // to a tick boundary, so the next wrap is a whole period away
  const uint32_t before = takeStamp(p());
  const uint16_t ticks = m().read16(pc::kBiosTickCount);
  // The counter passes zero while interrupts are off: the tick count is not
  // advanced yet, but the request is pending at the controller.
  m().cli();
  m().clock().advance(m().pit().currentCount(0) + 20);
  const uint32_t pending = takeStamp(p());
  EXPECT_FALSE(m().interruptFlag());
  EXPECT_EQ(m().read16(pc::kBiosTickCount), ticks);
  m().sti();
  const uint32_t after = takeStamp(p());

  EXPECT_EQ(pending >> 16, static_cast<uint16_t>(ticks + 1));
  EXPECT_LE(pending & 0xFFFF, 255u);
  EXPECT_GT(pending, before);
  EXPECT_GE(after, pending);
  EXPECT_LT(after - pending, 64u);
}

TEST_F(DriverTest, WaitForBlockTakesTheFlagAndTheStampOrAnswersAQuit) {
  build();
  setPreciseTimer(p());
  p().sound.blockReady = 1;
  ASSERT_TRUE(waitForBlock(p()));
  EXPECT_EQ(p().sound.blockReady, 0);
  const uint32_t stamp = takeStamp(p());
  EXPECT_LT(stamp - p().sound.lastStamp, 64u);

  m().requestQuit();
  p().sound.lastStamp = 7;
  EXPECT_FALSE(waitForBlock(p()));
  EXPECT_EQ(p().sound.lastStamp, 7u);
}

}  // namespace
}  // namespace driver
