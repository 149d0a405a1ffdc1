/*
 * Checks how a block's statistics become a score from 0 to 54, and how successive scores become
 * coincidences. The score sets the smallest and largest count against the mean of the other 254.
 * The decision keeps a score, a latch and a counter for each pattern in the engine, so the order
 * of calls matters: a score at or above the threshold counts once, and only a score below it lets
 * the next one count.
 */
#include "engine/score.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The 254 other counts of the worked examples sum to 2,340,864 (mean 9,216).
KernelStats withOthers(uint16_t min, uint16_t max) {
  return KernelStats{2340864u + min + max, min, max};
}

TEST(ComputeScore, Examples) {
  struct Case {
    KernelStats stats;
    CoincidenceScore expected;
  };
  const Case cases[] = {
      {withOthers(8600, 9800), 10},
      {withOthers(8000, 10400), 42},
      {withOthers(0, 9300), 25},
      {KernelStats{256u * 9216, 9216, 9216}, 0},     // all counts equal
      {withOthers(0, 18432), 54},                    // capped
      {withOthers(9216, 18432), 0},                  // minimum at the mean
      {KernelStats{256u * 18432, 18432, 18432}, 0},  // exact copy everywhere: equal counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(computeScore(c.stats), c.expected)
        << "min " << c.stats.min << " max " << c.stats.max << " sum " << c.stats.sum;
  }
}

// In the explicit records nothing is left once min and max are taken from the sum, so the mean of
// the others is zero and the score must still be defined.
TEST(ComputeScore, NoCountsBesideTheExtremesScoresZero) {
  EXPECT_EQ(computeScore(KernelStats{0, 0, 0}), 0);
  EXPECT_EQ(computeScore(KernelStats{}), 0);  // a record no kernel has filled
  EXPECT_EQ(computeScore(KernelStats{5000, 0, 5000}), 0);
}

std::vector<bool> decideAll(EngineState& engine, uint8_t k, const std::vector<uint8_t>& scores,
                            uint8_t threshold) {
  std::vector<bool> answers;
  for (uint8_t s : scores) answers.push_back(decideCoincidence(engine, k, s, threshold));
  return answers;
}

TEST(DecideCoincidence, OnePerStretchAtOrAboveTheThreshold) {
  EngineState engine;
  // 40 sets the latch; 45, 38 and 31 stay in the same stretch, as 31 equals the threshold; 29
  // releases it and 33 counts again.
  EXPECT_EQ(decideAll(engine, 3, {40, 45, 38, 31, 29, 33}, 31),
            (std::vector<bool>{true, false, false, false, false, true}));
  EXPECT_EQ(engine.coincidenceCount[3], 2);
  EXPECT_EQ(engine.score[3], 33);
  EXPECT_EQ(engine.latched[3], 1);
  EXPECT_EQ(engine.coincidenceCount[2], 0);  // other patterns untouched
}

// No score lies below zero, so the latch is never released.
TEST(DecideCoincidence, ThresholdZeroCountsOnceAtTheFirstBlock) {
  EngineState engine;
  for (uint8_t k = 0; k < 12; ++k) {
    EXPECT_EQ(decideAll(engine, k, {0, 7, 0, 54}, 0),
              (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(engine.coincidenceCount[k], 1);
  }
}

TEST(DecideCoincidence, ThresholdFiftyFourNeedsTheCap) {
  EngineState engine;
  EXPECT_EQ(decideAll(engine, 0, {53, 54, 54, 53, 54}, 54),
            (std::vector<bool>{false, true, false, false, true}));
  EXPECT_EQ(engine.coincidenceCount[0], 2);
}

TEST(DecideCoincidence, LatchSurvivesAThresholdChange) {
  EngineState engine;
  EXPECT_TRUE(decideCoincidence(engine, 0, 40, 31));
  EXPECT_FALSE(decideCoincidence(engine, 0, 40, 35));  // lowered or not, still the same stretch
  EXPECT_FALSE(decideCoincidence(engine, 0, 40, 45));  // raised above: releases the latch
  EXPECT_TRUE(decideCoincidence(engine, 0, 40, 31));   // lowered again: a new one
  EXPECT_EQ(engine.coincidenceCount[0], 2);
}

TEST(ClearScores, ResetsAllTwelve) {
  EngineState engine;
  // Leaves a score, a set latch and a count of one in every pattern, so that clearing has
  // something to reset.
  for (uint8_t k = 0; k < 12; ++k) decideCoincidence(engine, k, 50, 10);
  clearScores(engine);
  for (uint8_t k = 0; k < 12; ++k) {
    EXPECT_EQ(engine.score[k], 0);
    EXPECT_EQ(engine.latched[k], 0);
    EXPECT_EQ(engine.coincidenceCount[k], 0);
  }
}

}  // namespace
