// Pattern images: the acceptance band and what the building leaves in the
// filter and encoder for the run's first live block.
#include "engine/pattern_image.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>

#include "engine/engine_state.h"
#include "engine/slope_bits.h"
#include "library/library_files.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "tests/library/library_fixture.h"

namespace {

class PatternImageTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    buildMatchTable(p().engine.matchTable);
  }
  void plant(PatternNumber n, const std::function<int16_t(size_t)>& sample) {
    writeHostFile("patterns\\patt" + std::string(threeDigits(n).data(), 3) + ".wav",
                  patternBytes(TimeStamp{}, Remark{}, sample));
  }
  // Counted here bit by bit, not through the match table.
  uint32_t zeroBits(size_t k) {
    uint32_t ones = 0;
    for (size_t w = 0; w < kImageWords; ++w) ones += std::popcount(p().engine.slot(k)[w]);
    return kImageBits - ones;
  }
};

// Rising by 3 for `rise` samples, then falling: about 18,432 - rise zero bits.
std::function<int16_t(size_t)> peak(size_t rise) {
  return [rise](size_t i) {
    const size_t top = 100 + 3 * rise;
    return static_cast<int16_t>(i < rise ? 100 + 3 * i : top - 3 * (i - rise));
  };
}

TEST_F(PatternImageTest, AcceptanceBandEdges) {
  std::map<uint32_t, bool> answers;  // zero bits -> accepted
  for (const size_t centre : {size_t{18432 - 8732}, size_t{18432 - 9700}}) {
    for (size_t rise = centre - 6; rise <= centre + 6; ++rise) {
      plant(1, peak(rise));
      const bool accepted = preparePattern(p(), 1, 1);
      answers[zeroBits(1)] = accepted;
    }
  }
  for (const auto& [zeros, accepted] :
       std::map<uint32_t, bool>{{8731, false}, {8732, true}, {9699, true}, {9700, false}}) {
    SCOPED_TRACE(zeros);
    ASSERT_TRUE(answers.contains(zeros)) << "no signal reached this count";
    EXPECT_EQ(answers[zeros], accepted);
  }
}

// A constant pattern is refused even when the filter held a very different
// level before: the filter restarts at the pattern's first sample.
TEST_F(PatternImageTest, EqualSamplesAreRefused) {
  plant(2, [](size_t) { return int16_t{-20000}; });
  p().engine.filter = FilterState{-32768, -32768};
  EXPECT_FALSE(preparePattern(p(), 2, 3));
  EXPECT_GE(zeroBits(3), 18431u);
}

// The encoder is carried on: its first bit compares with the last sample it
// consumed before, and only that bit depends on it.
TEST_F(PatternImageTest, EncoderIsNotReset) {
  plant(4, peak(9216));
  p().engine.encoder.lastSample = 0;
  ASSERT_TRUE(preparePattern(p(), 4, 1));
  p().engine.encoder.lastSample = 65535;
  ASSERT_TRUE(preparePattern(p(), 4, 2));
  uint32_t differing = 0;
  for (size_t w = 0; w < kImageWords; ++w) {
    differing +=
        std::popcount(static_cast<uint16_t>(p().engine.slot(1)[w] ^ p().engine.slot(2)[w]));
  }
  EXPECT_EQ(differing, 1u);
}

// What the run's first block continues from is the state after this
// pattern's last sample, the same as filtering and encoding it by hand.
TEST_F(PatternImageTest, LeavesTheStateAtThePatternsEnd) {
  plant(5, peak(9000));
  p().engine.encoder.lastSample = 77;
  ASSERT_TRUE(preparePattern(p(), 5, 12));
  std::vector<int16_t> samples(kPatternSamples);
  for (size_t i = 0; i < kPatternSamples; ++i) samples[i] = peak(9000)(i);
  FilterState filter{samples[0], samples[0]};
  EncoderState encoder{77};
  lowPassFilter(filter, samples.data(), samples.size());
  std::vector<uint16_t> image(kImageWords);
  encodeSlopeBits(encoder, samples.data(), kImageWords, &image.back());
  EXPECT_EQ(p().engine.filter.prev1, filter.prev1);
  EXPECT_EQ(p().engine.filter.prev2, filter.prev2);
  EXPECT_EQ(p().engine.encoder.lastSample, encoder.lastSample);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), p().engine.slot(12)));
}

}  // namespace
