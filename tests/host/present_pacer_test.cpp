// When the window may show the next picture: at the screen's pace while the
// person uses keys or the pointer, every 100 ms while the picture moves on its
// own.
#include "host/present_pacer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using host::PresentPacer;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(PresentPacerTest, TheFirstPictureIsShownAtOnce) {
  const PresentPacer pacer(60);
  const auto now = PresentPacer::Clock::time_point{} + milliseconds(5000);
  EXPECT_EQ(pacer.nextAllowed(now), now);
}

TEST(PresentPacerTest, TheIntervalFollowsTheLastInputAndTheScreensRate) {
  const auto t0 = PresentPacer::Clock::time_point{} + milliseconds(5000);
  struct Case {
    int refreshRate;
    std::optional<milliseconds> inputBefore;  // before the present at t0; none: no input yet
    milliseconds asked;                       // after t0
    PresentPacer::Clock::duration interval;   // the next present's earliest, from t0
  };
  const Case cases[] = {
      {60, std::nullopt, milliseconds(1), milliseconds(100)},        // nobody there: quiet pace
      {60, milliseconds(5000), milliseconds(1), milliseconds(100)},  // a key long ago
      {60, milliseconds(10), milliseconds(1), microseconds(16666)},  // a key just now
      {120, milliseconds(10), milliseconds(1), microseconds(8333)},  // a faster screen
      {0, milliseconds(10), milliseconds(1), microseconds(16666)},   // rate unknown: 60
      {60, milliseconds(10), milliseconds(995), milliseconds(100)},  // a second after it: quiet
  };
  for (const Case& c : cases) {
    PresentPacer pacer(c.refreshRate);
    if (c.inputBefore) pacer.input(t0 - *c.inputBefore);
    pacer.presented(t0);
    EXPECT_EQ(pacer.nextAllowed(t0 + c.asked), t0 + c.interval)
        << c.refreshRate << " Hz, asked " << c.asked.count() << " ms on";
  }
}

TEST(PresentPacerTest, AKeyDuringTheQuietPaceShortensTheWait) {
  PresentPacer pacer(60);
  const auto t0 = PresentPacer::Clock::time_point{} + milliseconds(5000);
  pacer.presented(t0);
  EXPECT_EQ(pacer.nextAllowed(t0 + milliseconds(30)), t0 + milliseconds(100));
  pacer.input(t0 + milliseconds(30));
  // The key's effect may be shown as soon as the screen refreshed once.
  EXPECT_LE(pacer.nextAllowed(t0 + milliseconds(30)), t0 + milliseconds(30));
}

}  // namespace
