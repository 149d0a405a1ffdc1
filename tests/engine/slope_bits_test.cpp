#include "engine/slope_bits.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/engine_state.h"
#include "engine/kernels.h"

namespace {

bool bitOf(const uint16_t* words, size_t j) {
  return (words[j / 16] >> (j % 16)) & 1;
}

TEST(LowPassFilter, ConstantsAtTheEndsOfTheRange) {
  struct Case {
    int16_t input;
    int16_t expected;
  };
  for (const Case c : {Case{-32768, -32768}, Case{32767, 32766}, Case{100, 100}, Case{-7, -8}}) {
    FilterState state{c.input, c.input};
    std::vector<int16_t> samples(300, c.input);
    lowPassFilter(state, samples.data(), samples.size());
    for (int16_t y : samples) ASSERT_EQ(y, c.expected) << "input " << c.input;
  }
}

TEST(LowPassFilter, StartsFromTheInitialHistory) {
  // A fresh state holds 32767, 32767: (32767/2 + 0/2)/2 + 32767/2 = 8191 + 16383.
  FilterState state;
  std::array<int16_t, 1> sample{0};
  lowPassFilter(state, sample.data(), 1);
  // Pass 2 sees 24574 from pass 1: (16383 + 12287) / 2 + 16383.
  EXPECT_EQ(sample[0], 14335 + 16383);
  // The next call's history is the last two once-filtered samples: the old
  // prev1 and pass 1's output, not the raw 0.
  EXPECT_EQ(state.prev2, 32767);
  EXPECT_EQ(state.prev1, 24574);
}

TEST(LowPassFilter, HistoryIsTheOnceFilteredEndOfTheCall) {
  std::vector<int16_t> samples = {1000, -2000, 3000, 500, -400, 12000};
  FilterState start{10, -20};
  // Pass 1 by hand.
  std::vector<int16_t> once(samples.size());
  int16_t a = start.prev2, b = start.prev1;
  for (size_t i = 0; i < samples.size(); ++i) {
    once[i] = static_cast<int16_t>((((a >> 1) + (samples[i] >> 1)) >> 1) + (b >> 1));
    a = b;
    b = samples[i];
  }
  FilterState state = start;
  lowPassFilter(state, samples.data(), samples.size());
  EXPECT_EQ(state.prev2, once[4]);
  EXPECT_EQ(state.prev1, once[5]);
  // Pass 2 starts again from the stored history, over pass 1's output.
  a = start.prev2;
  b = start.prev1;
  for (size_t i = 0; i < once.size(); ++i) {
    const auto twice = static_cast<int16_t>((((a >> 1) + (once[i] >> 1)) >> 1) + (b >> 1));
    EXPECT_EQ(samples[i], twice) << i;
    a = b;
    b = once[i];
  }
}

// Calls of any length, a pattern's included, give the two passes of the
// taps sample by sample, each from the stored history.
TEST(LowPassFilter, LongCallsGiveTheTapsSampleBySample) {
  for (const size_t n :
       {size_t{2}, size_t{255}, size_t{256}, size_t{257}, size_t{1000}, size_t{18432}}) {
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
      samples[i] = static_cast<int16_t>((i * 40503u + 17u * (i >> 3)) % 65536u - 32768);
    const FilterState start{-32768, 32767};
    auto pass = [&](const std::vector<int16_t>& in) {
      std::vector<int16_t> out(in.size());
      int16_t a = start.prev2, b = start.prev1;
      for (size_t i = 0; i < in.size(); ++i) {
        out[i] = static_cast<int16_t>((((a >> 1) + (in[i] >> 1)) >> 1) + (b >> 1));
        a = b;
        b = in[i];
      }
      return out;
    };
    const std::vector<int16_t> once = pass(samples);
    const std::vector<int16_t> twice = pass(once);
    FilterState state = start;
    lowPassFilter(state, samples.data(), n);
    ASSERT_EQ(samples, twice) << n << " samples";
    EXPECT_EQ(state.prev2, once[n - 2]) << n;
    EXPECT_EQ(state.prev1, once[n - 1]) << n;
  }
}

TEST(LowPassFilter, OneCallAndBlockCallsDifferAtTheBoundary) {
  std::vector<int16_t> whole(512);
  for (size_t i = 0; i < whole.size(); ++i)
    whole[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  std::vector<int16_t> blocks = whole;
  FilterState one, two;
  lowPassFilter(one, whole.data(), 512);
  lowPassFilter(two, blocks.data(), 256);
  lowPassFilter(two, blocks.data() + 256, 256);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(whole[i], blocks[i]);
  // The second call's first pass starts from once-filtered history, which
  // changes its first two outputs and, through them, four of the second pass.
  EXPECT_NE(whole[256], blocks[256]);
  for (size_t i = 260; i < 512; ++i) ASSERT_EQ(whole[i], blocks[i]);
}

TEST(EncodeSlopeBits, ComparesUnsignedCodes) {
  struct Case {
    uint16_t last;
    std::array<int16_t, 16> samples;
    uint16_t expected;
  };
  const Case cases[] = {
      // -2, -1, 0, 1 after -3: 1, 1, 0, 1 in bits 15..12; then equal neighbours.
      {static_cast<uint16_t>(-3), {-2, -1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0xD000},
      // 16 equal samples: only bit 15 compares with something else.
      {0, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0x8000},
      {9, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0x0000},
      // 32767 to -32768 rises as unsigned codes; the last sample rises into bit 0.
      {0, {32767, -32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0xC001},
  };
  for (const Case& c : cases) {
    EncoderState state{c.last};
    uint16_t word = 0;
    encodeSlopeBits(state, c.samples.data(), 1, &word);
    EXPECT_EQ(word, c.expected) << std::hex << c.expected;
    EXPECT_EQ(state.lastSample, static_cast<uint16_t>(c.samples[15]));
  }
}

TEST(EncodeSlopeBits, WritesDownwardAndCarriesTheLastSample) {
  std::array<int16_t, 32> samples{};
  samples[16] = 4;  // first sample of the second group rises from 0
  EncoderState state{0};
  std::array<uint16_t, 3> words{0x1111, 0x2222, 0x3333};
  encodeSlopeBits(state, samples.data(), 2, &words[2]);
  EXPECT_EQ(words[2], 0x0000);
  EXPECT_EQ(words[1], 0x8000);
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_EQ(state.lastSample, 0);
}

// One block into newestBits: sample i lands in bit 255 - i. After a kernel
// call the window holds it at bit 255 - i (the newest sample at bit 0) and
// the old window has moved up by 256 bits.
TEST(BitOrder, NewestBitsThenWindow) {
  auto engine = std::make_unique<EngineState>();
  for (size_t w = 0; w < kImageWords; ++w) engine->window()[w] = static_cast<uint16_t>(w * 40503u);
  const std::vector<uint16_t> oldWindow(engine->window(), engine->window() + kImageWords);

  // Rises at every sample whose index is a positive multiple of 3; sample 0
  // (1) does not rise from 65535 as an unsigned code.
  std::array<int16_t, 256> block{};
  int16_t level = 0;
  for (size_t i = 0; i < 256; ++i) block[i] = (i % 3 == 0) ? ++level : level;
  auto rises = [](size_t i) { return i % 3 == 0 && i != 0; };
  EncoderState encoder{0xFFFF};
  encodeSlopeBits(encoder, block.data(), 16, engine->newestBits() + 15);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(bitOf(engine->newestBits(), 255 - i), rises(i)) << i;

  portableKernel(5)(*engine);
  for (size_t j = 0; j < 256; ++j) ASSERT_EQ(bitOf(engine->window(), j), rises(255 - j)) << j;
  for (size_t j = 256; j < kImageBits; ++j) {
    ASSERT_EQ(bitOf(engine->window(), j), bitOf(oldWindow.data(), j - 256)) << j;
  }
  for (size_t w = 0; w < kNewestWords; ++w) EXPECT_EQ(engine->newestBits()[w], 0);
}

// Pattern sample i is image bit 18431 - i: bit 15 - (i mod 16) of word
// 1151 - (i div 16).
TEST(BitOrder, BitImage) {
  auto engine = std::make_unique<EngineState>();
  std::vector<int16_t> pattern(kImageBits);
  int16_t level = 0;
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = (i % 7 == 2) ? ++level : level;
  EncoderState encoder{0};
  encodeSlopeBits(encoder, pattern.data(), kImageWords, engine->slot(1) + kImageWords - 1);
  for (size_t i = 0; i < kImageBits; ++i) {
    ASSERT_EQ(bitOf(engine->slot(1), kImageBits - 1 - i), i % 7 == 2) << i;
  }
  EXPECT_EQ(engine->slot(2)[0], 0);  // nothing written past the slot
}

TEST(MatchTable, ZeroBitsOfEveryByte) {
  MatchTable table{};
  buildMatchTable(table);
  EXPECT_EQ(table[0x00], 8);
  EXPECT_EQ(table[0x0F], 4);
  EXPECT_EQ(table[0xFF], 0);
  EXPECT_EQ(table[0x80], 7);
  std::array<uint16_t, kImageWords> image{};
  EXPECT_EQ(countZeroBits(table, image.data()), 18432);
  image.fill(0xFFFF);
  image[0] = 0x00F0;
  image[1151] = 0x7FFF;
  EXPECT_EQ(countZeroBits(table, image.data()), 12 + 1);
}

}  // namespace
