/*
 * Pins the 16-bit generator to known values: each step shifts the state right, puts a new bit on
 * top and returns the new state, so 0x0787 becomes 0x83C3.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <array>

TEST(NextRandom, SequenceFromTheStartValue) {
  uint16_t state = 0x0F0F;
  EXPECT_EQ(nextRandom(state), 0x0787);
  EXPECT_EQ(nextRandom(state), 0x83C3);
  EXPECT_EQ(nextRandom(state), 0xC1E1);
  EXPECT_EQ(nextRandom(state), 0x60F0);
  EXPECT_EQ(state, 0x60F0);
}

// The two states differ only in bit 0, which the shift drops; it must not feed the new top bit
// either.
TEST(NextRandom, OldBitZeroPlaysNoPart) {
  uint16_t even = 0x1234;
  uint16_t odd = 0x1235;
  EXPECT_EQ(nextRandom(even), nextRandom(odd));
}

TEST(FillRandom, ContinuesTheSequenceInIncreasingOrder) {
  uint16_t state = 0x0F0F;
  std::array<uint16_t, 3> first{};
  std::array<uint16_t, 2> second{};
  fillRandom(state, first.data(), first.size());
  fillRandom(state, second.data(), second.size());
  EXPECT_EQ(first, (std::array<uint16_t, 3>{0x0787, 0x83C3, 0xC1E1}));
  EXPECT_EQ(second[0], 0x60F0);
  uint16_t check = 0x60F0;
  EXPECT_EQ(second[1], nextRandom(check));
}
