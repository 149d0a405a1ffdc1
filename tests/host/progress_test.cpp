// The progress line's text.
#include "host/progress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Counts are 6144 to the second, so 6144 * 83 reads 1:23. The share is cut down, 83 of 200 being
// 41.5 and shown as 41, while 3725 s scanned in 10 s, 372.5, is shown as 373x.
TEST(Progress, TextGivesShareTimeCoincidencesAndSpeed) {
  const struct {
    host::ProgressSample sample;
    // Zero elapsed time leaves out the speed, and a zero total leaves out the share and the total.
    double seconds;
    const char* text;
  } cases[] = {
      {{0, 6144 * 60, 0}, 0.0, "  0% 0:00 of 1:00 scanned, 0 coincidences"},
      {{6144 * 83, 6144 * 200, 1}, 0.5, " 41% 1:23 of 3:20 scanned, 1 coincidence, 166x real time"},
      {{6144 * 3725, 6144 * 7200, 12},
       10.0,
       " 51% 1:02:05 of 2:00:00 scanned, 12 coincidences, 373x real time"},
      // A looping file: the share is of the round it is in.
      {{6144 * 90, 6144 * 60, 3}, 1.0, " 50% 1:30 of 1:00 scanned, 3 coincidences, 90x real time"},
      {{6144 * 30, 0, 0}, 1.0, "0:30 scanned, 0 coincidences, 30x real time"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::progressText(c.sample, std::chrono::duration<double>(c.seconds)), c.text);
}

}  // namespace
