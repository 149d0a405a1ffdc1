// When the window may show the next picture: at once, unless one was shown
// less than a refresh ago (a quarter of a refresh early allowed), whoever
// touches the keys.
#include "host/present_pacer.h"

#include <gtest/gtest.h>

namespace {

using host::PresentPacer;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(PresentPacerTest, TheFirstPictureIsShownAtOnce) {
  const PresentPacer pacer(60);
  const auto now = PresentPacer::Clock::time_point{} + milliseconds(5000);
  EXPECT_EQ(pacer.nextAllowed(now), now);
}

TEST(PresentPacerTest, TheNextPictureWaitsForTheScreensRefreshOnly) {
  const auto t0 = PresentPacer::Clock::time_point{} + milliseconds(5000);
  struct Case {
    int refreshRate;
    PresentPacer::Clock::duration earliest;  // the next present's, from the last one at t0
  };
  const Case cases[] = {
      {60, nanoseconds(12499500)},  // a 60 Hz screen: 16,666 µs, a quarter early
      {120, nanoseconds(6249750)},  // a faster screen
      {0, nanoseconds(12499500)},   // rate unknown: 60
  };
  for (const Case& c : cases) {
    PresentPacer pacer(c.refreshRate);
    pacer.presented(t0);
    // Asked at once or a second later: nothing but the refresh holds a picture back.
    EXPECT_EQ(pacer.nextAllowed(t0 + milliseconds(1)), t0 + c.earliest) << c.refreshRate;
    EXPECT_EQ(pacer.nextAllowed(t0 + milliseconds(1000)), t0 + c.earliest) << c.refreshRate;
  }
}

// The VGA hands over a picture each retrace of its own 60 Hz, which drifts
// against the host's wake-ups by a few milliseconds: none of them waits.
TEST(PresentPacerTest, APictureEachRefreshIsShownAsItComes) {
  PresentPacer pacer(60);
  const auto t0 = PresentPacer::Clock::time_point{} + milliseconds(5000);
  const microseconds jitter[] = {microseconds(0), microseconds(-3000), microseconds(2500),
                                 microseconds(-1500), microseconds(3000)};
  for (int n = 0; n < 50; ++n) {
    const auto posted = t0 + microseconds(16667) * n + jitter[n % 5];
    EXPECT_LE(pacer.nextAllowed(posted), posted) << "picture " << n;
    pacer.presented(posted);
  }
}

}  // namespace
