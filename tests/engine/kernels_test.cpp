/*
 * Runs the block kernels and compares the input window and the KernelStats they leave with a slow
 * model that shifts one bit at a time. Kernels change the state they are given, so a test that
 * compares several hands each a fresh copy of one EngineState. variants() supplies the kernels,
 * and its agreement flag says whether a record counts equal bits or differing ones. The
 * KernelChoice tests then cover which kernel serves a kind and pattern count, and how chooseKernel
 * measures, remembers and obeys a forced kind; their timers return fixed numbers, so the outcome
 * does not depend on real speed.
 */
#include "engine/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/slope_bits.h"
#include "pc/kernel_names.h"

namespace {

// Bit j counts up from the lowest bit of word 0: j = 17 is bit 1 of words[1].
bool bitOf(const uint16_t* words, size_t j) {
  return (words[j / 16] >> (j % 16)) & 1;
}
// Integer promotion makes both branches int, ~mask with its upper bits set, so the result is cast
// back to 16 bits.
void setBit(uint16_t* words, size_t j, bool value) {
  const auto mask = static_cast<uint16_t>(1u << (j % 16));
  words[j / 16] = static_cast<uint16_t>(value ? words[j / 16] | mask : words[j / 16] & ~mask);
}

// The plain reading of one block: 256 times shift the 18,688-bit input
// window by one bit, then compare window and image bit by bit.
struct Reference {
  // Index p belongs to slot p + 1, since slots are numbered from 1.
  std::array<KernelStats, kImageSlots> disagreement;
  KernelStats agreement;  // slot 1 only, as the scalar kernel counts
};

// Goes from the top bit down, so that each bit is read before it is overwritten; going up would
// spread bit 0 over the whole window. The old top bit is lost and a zero enters at bit 0, which
// has no lower neighbour and is therefore handled after the loop.
void referenceStep(EngineState& engine) {
  uint16_t* input = engine.inputWindow();
  for (size_t j = kInputWords * 16 - 1; j > 0; --j) setBit(input, j, bitOf(input, j - 1));
  setBit(input, 0, false);
}

// The two range tests are independent because one count can move both ends. Over a block, sum can
// reach 256 * 18,432 = 4,718,592, far more than a 16-bit count holds.
void add(KernelStats& stats, uint16_t c) {
  if (c <= stats.min) stats.min = c;
  if (c > stats.max) stats.max = c;
  stats.sum += c;
}

// Shifts before it compares, so the window as handed in is not counted and the one after the 256th
// shift is. The engine is left in its shifted state, which the caller uses as the expected input
// window.
Reference referenceBlock(EngineState& engine) {
  Reference ref{};
  for (int step = 0; step < 256; ++step) {
    referenceStep(engine);
    for (size_t p = 0; p < kImageSlots; ++p) {
      uint16_t differing = 0;
      uint16_t agreeing = 0;
      for (size_t j = 0; j < kImageBits; ++j) {
        if (bitOf(engine.window(), j) != bitOf(engine.slot(p + 1), j)) {
          ++differing;
        } else {
          ++agreeing;
        }
      }
      add(ref.disagreement[p], differing);
      if (p == 0) add(ref.agreement, agreeing);
    }
  }
  return ref;
}

struct Variant {
  std::string name;
  Kernel kernel;
  size_t patterns;  // KernelStats records written
  // True if a record counts equal bits; its counts are then kImageBits minus the differing ones.
  bool agreement;
};

// Bit counting kernels exist from five patterns up, so counts 1 to 4 add the FFT kernel alone.
// That gives 1 + 4 + 2 * 8 = 21 variants, or 29 with AVX2, which is added only after detection
// because other processors cannot execute it.
std::vector<Variant> variants() {
  std::vector<Variant> all{{"scalar", scalarKernel, 1, true}};
  for (uint8_t n = 1; n < 5; ++n)
    all.push_back({"fft/" + std::to_string(n), fftKernel(n), n, false});
  for (uint8_t n = 5; n <= 12; ++n) {
    all.push_back({"portable/" + std::to_string(n), portableKernel(n), n, false});
    all.push_back({"fft/" + std::to_string(n), fftKernel(n), n, false});
    if (detectKernelIsa() == KernelIsa::Avx2) {
      all.push_back({"avx2/" + std::to_string(n), avx2Kernel(n), n, false});
    }
  }
  return all;
}

void expectSameStats(const KernelStats& got, const KernelStats& want, const std::string& what) {
  EXPECT_EQ(got.sum, want.sum) << what;
  EXPECT_EQ(got.min, want.min) << what;
  EXPECT_EQ(got.max, want.max) << what;
}

// mt19937 yields the same sequence for a seed on every platform, so a failure can be repeated.
std::unique_ptr<EngineState> randomEngine(uint32_t seed) {
  auto engine = std::make_unique<EngineState>();
  buildMatchTable(engine->matchTable);
  std::mt19937 random(seed);
  for (uint16_t& w : engine->work.words) w = static_cast<uint16_t>(random());
  return engine;
}

// Every variant against the bit-by-bit reference, over consecutive blocks,
// with images planted so that some step matches exactly (count 0), some step
// is the exact complement (count 18,432, every XOR bit set), and the rest
// random.
TEST(KernelProperty, EveryVariantMatchesTheBitByBitReference) {
  std::unique_ptr<EngineState> engine = randomEngine(20260522);
  {
    // The probe runs ahead on a copy, so the engine's own window stays at the start of the block.
    // An image copied from the probe after step 37 equals the window the kernels will see at their
    // 37th shift, where slot 1 differs in 0 bits and agrees in 18,432.
    auto probe = std::make_unique<EngineState>(*engine);
    for (int step = 1; step <= 200; ++step) {
      referenceStep(*probe);
      if (step == 37) std::copy_n(probe->window(), kImageWords, engine->slot(1));
      if (step == 100) std::copy_n(probe->window(), kImageWords, engine->slot(3));
      if (step == 200) {
        for (size_t w = 0; w < kImageWords; ++w) {
          engine->slot(12)[w] = static_cast<uint16_t>(~probe->window()[w]);
        }
      }
    }
  }
  std::mt19937 random(7);
  const std::vector<Variant> all = variants();
  for (int block = 0; block < 3; ++block) {
    auto expected = std::make_unique<EngineState>(*engine);
    const Reference ref = referenceBlock(*expected);
    // Makes sure the planted images really produce the extreme counts; without this the
    // comparisons below could pass and never meet them. It holds for block 0 alone, as the images
    // were taken from that block's steps.
    if (block == 0) {
      ASSERT_EQ(ref.agreement.max, kImageBits);
      ASSERT_EQ(ref.disagreement[2].min, 0);
      ASSERT_EQ(ref.disagreement[11].max, kImageBits);
    }
    for (const Variant& v : all) {
      const std::string what = v.name + " block " + std::to_string(block);
      auto got = std::make_unique<EngineState>(*engine);
      // Marker values show two things: a kernel must overwrite its records rather than add to
      // them, and must leave the records past its pattern count alone.
      got->kernelStats.fill(KernelStats{123, 45, 67});
      v.kernel(*got);
      EXPECT_EQ(got->work.words, expected->work.words) << what << ": input window";
      for (size_t p = 0; p < v.patterns; ++p) {
        expectSameStats(got->kernelStats[p], v.agreement ? ref.agreement : ref.disagreement[p],
                        what + " pattern " + std::to_string(p));
      }
      for (size_t p = v.patterns; p < kImageSlots; ++p) {
        expectSameStats(got->kernelStats[p], KernelStats{123, 45, 67}, what + " untouched");
      }
    }
    *engine = *expected;
    // The block has shifted zeros into the newest words, so new random bits go in for the next
    // one. The window and the planted images carry over from the expected state.
    for (size_t w = 0; w < kNewestWords; ++w)
      engine->newestBits()[w] = static_cast<uint16_t>(random());
  }
}

// An all-zero window throughout the block against an image of Z zero bits.
TEST(Kernels, ZeroWindowAgainstAnImageOfZZeros) {
  auto engine = std::make_unique<EngineState>();
  buildMatchTable(engine->matchTable);
  // Slot k has 0x0101 in each word whose index divides by k + 2 and 0xFFFF elsewhere. Slot 1 has
  // 1,152 / 3 = 384 such words of 14 zero bits, 5,376 zeros in all. The total differs from slot to
  // slot, so a kernel that mixes slots up is caught.
  for (size_t k = 1; k <= kImageSlots; ++k) {
    for (size_t w = 0; w < kImageWords; ++w)
      engine->slot(k)[w] = static_cast<uint16_t>(w % (k + 2) ? 0xFFFF : 0x0101);
  }
  for (const Variant& v : variants()) {
    auto run = std::make_unique<EngineState>(*engine);
    v.kernel(*run);
    for (size_t p = 0; p < v.patterns; ++p) {
      const uint16_t zeros = countZeroBits(engine->matchTable, engine->slot(p + 1));
      // Against a zero window an image agrees in its zero bits and differs in its one bits: for
      // slot 1, 5,376 and 13,056. Shifting in zeros keeps the window at zero, so all 256 steps
      // give this count and min equals max.
      const uint16_t c = v.agreement ? zeros : static_cast<uint16_t>(kImageBits - zeros);
      expectSameStats(run->kernelStats[p], KernelStats{256u * c, c, c}, v.name);
    }
  }
}

// At each step the equal and differing bits add up to 18,432, so the step with the most agreement
// has the least difference. That is why min is checked against max and the other way round: an
// agreement maximum of 10,000 means a difference minimum of 8,432.
TEST(Kernels, ScalarAndWideCountsAreComplements) {
  std::unique_ptr<EngineState> engine = randomEngine(99);
  auto scalar = std::make_unique<EngineState>(*engine);
  scalarKernel(*scalar);
  for (const Variant& v : variants()) {
    if (v.agreement) continue;
    auto wide = std::make_unique<EngineState>(*engine);
    v.kernel(*wide);
    const KernelStats& a = scalar->kernelStats[0];
    const KernelStats& d = wide->kernelStats[0];
    EXPECT_EQ(d.min, kImageBits - a.max) << v.name;
    EXPECT_EQ(d.max, kImageBits - a.min) << v.name;
    EXPECT_EQ(d.sum, 256u * kImageBits - a.sum) << v.name;
    EXPECT_EQ(wide->work.words, scalar->work.words) << v.name;
  }
}

TEST(Kernels, NewestBitsEmptyAndTheOldTopGone) {
  std::unique_ptr<EngineState> engine = randomEngine(5);
  // Taken from inputWindow(), which begins 16 words below window(). A block moves everything up by
  // 256 bits, or 16 words, so before[w] must turn up at window()[w].
  const std::vector<uint16_t> before(engine->inputWindow(), engine->inputWindow() + kInputWords);
  for (const Variant& v : variants()) {
    auto run = std::make_unique<EngineState>(*engine);
    v.kernel(*run);
    for (size_t w = 0; w < kNewestWords; ++w) EXPECT_EQ(run->newestBits()[w], 0) << v.name;
    // Words move up by 16: the old top 16 window words are nowhere any more.
    for (size_t w = 0; w < kInputWords - kNewestWords; ++w) {
      ASSERT_EQ(run->window()[w], before[w]) << v.name << " word " << w;
    }
  }
}

// The bit counting kinds this processor runs.
std::vector<KernelKind> bitCountingKinds() {
  std::vector<KernelKind> kinds = {KernelKind::Portable};
  if (detectKernelIsa() == KernelIsa::Avx2) kinds.push_back(KernelKind::Avx2);
  return kinds;
}

TEST(Kernels, FiveSlotKernelIgnoresWhatOtherSlotsHold) {
  std::unique_ptr<EngineState> engine = randomEngine(11);
  for (KernelKind kind : bitCountingKinds()) {
    auto a = std::make_unique<EngineState>(*engine);
    auto b = std::make_unique<EngineState>(*engine);
    // Relies on the slots lying back to back: four images from slot 2 and seven from slot 6 cover
    // everything but slot 1. Slots 2 to 5 are ones the five-slot kernel handles, and their content
    // must still not reach slot 1's record.
    std::fill_n(b->slot(2), 4 * kImageWords, uint16_t{0xAAAA});
    std::fill_n(b->slot(6), 7 * kImageWords, uint16_t{0x1234});
    kernelOf(kind, 5)(*a);
    kernelOf(kind, 5)(*b);
    expectSameStats(a->kernelStats[0], b->kernelStats[0], "slot 1");
  }
}

TEST(KernelChoice, OnePerKindAndPatternCount) {
  EXPECT_EQ(kernelOf(KernelKind::Scalar, 1), scalarKernel);
  EXPECT_EQ(kernelOf(KernelKind::Scalar, 2), nullptr);  // without MMX only one pattern is compared
  EXPECT_EQ(kernelOf(KernelKind::Portable, 0), nullptr);
  EXPECT_EQ(kernelOf(KernelKind::Portable, 13), nullptr);
  // portableKernel does not round up to five patterns; kernelOf does, as the loop below shows.
  EXPECT_EQ(portableKernel(4), nullptr);
  for (KernelKind kind : bitCountingKinds()) {
    for (uint8_t count = 1; count <= 5; ++count)
      EXPECT_EQ(kernelOf(kind, count), kernelOf(kind, 5)) << kernelKindName(kind);
    for (uint8_t count = 6; count <= 12; ++count)
      EXPECT_NE(kernelOf(kind, count), kernelOf(kind, count - 1)) << kernelKindName(kind);
  }
  EXPECT_EQ(kernelOf(KernelKind::Portable, 12), portableKernel(12));
  if (detectKernelIsa() == KernelIsa::Avx2) {
    EXPECT_EQ(kernelOf(KernelKind::Avx2, 12), avx2Kernel(12));
  }
}

// Every forcing name gives a kind of its own, reported under that name; the
// scalar kernel is never forced.
TEST(KernelChoice, EveryForcingNameNamesAKindOfItsOwn) {
  std::vector<KernelKind> kinds;
  for (std::string_view name : pc::kKernelNames) {
    const KernelKind kind = kernelNamed(name);
    EXPECT_NE(kind, KernelKind::None) << name;
    EXPECT_EQ(std::string_view(kernelKindName(kind)), name);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kind), 0) << name;
    kinds.push_back(kind);
  }
  EXPECT_STREQ(kernelKindName(KernelKind::Scalar), "scalar");
  EXPECT_STREQ(kernelKindName(KernelKind::None), "auto");
  // The names do not all map back: "scalar" is reported but looks up as None, which leaves the
  // choice open.
  EXPECT_EQ(kernelNamed("scalar"), KernelKind::None);
}

// The choice measures on copies: the work array, the random state and the
// statistics stay as they were; only the choice is remembered. A forced
// kind that can serve is taken unmeasured; without MMX the scalar kernel
// serves. The timer decides: the fastest by its measure wins.
TEST(KernelChoice, MeasuredOnCopiesRememberedAndForced) {
  std::unique_ptr<EngineState> engine = randomEngine(17);
  engine->randomState = 0x1234;
  engine->kernelStats.fill(KernelStats{1, 2, 3});
  const auto before = std::make_unique<EngineState>(*engine);
  int timed = 0;
  // FFT blocks take 1, bit counting ones 2.
  const BlockTimer timer = [&timed](EngineState& copy, Kernel kernel) -> uint64_t {
    ++timed;
    kernel(copy);
    for (uint8_t n = 1; n <= kImageSlots; ++n)
      if (kernel == fftKernel(n)) return 1;
    return 2;
  };
  // The choice is remembered per count in chosenKernel[n - 1], so each count is measured on its
  // own first call.
  for (uint8_t n : {uint8_t{1}, uint8_t{5}, uint8_t{12}}) {
    EXPECT_TRUE(choiceMeasures(*engine, n, true, KernelKind::None)) << int{n};
    const KernelKind kind = chooseKernel(*engine, n, true, KernelKind::None, timer);
    EXPECT_EQ(kind, KernelKind::Fft) << int{n};
    EXPECT_EQ(engine->chosenKernel[n - 1u], kind) << int{n};
    EXPECT_FALSE(choiceMeasures(*engine, n, true, KernelKind::None)) << int{n};
    const int timedBefore = timed;
    EXPECT_EQ(chooseKernel(*engine, n, true, KernelKind::None, timer), kind) << "remembered";
    EXPECT_EQ(timed, timedBefore) << "remembered without measuring";
  }
  EXPECT_GT(timed, 0);
  EXPECT_EQ(engine->work.words, before->work.words);
  EXPECT_EQ(engine->randomState, before->randomState);
  EXPECT_EQ(engine->kernelStats[0].sum, 1u);
  // Count 1 is already remembered as Fft, yet without MMX the scalar kernel must be given. None
  // means that no kernel serves the count.
  EXPECT_EQ(chooseKernel(*engine, 1, false, KernelKind::None, timer), KernelKind::Scalar);
  EXPECT_EQ(chooseKernel(*engine, 2, false, KernelKind::None, timer), KernelKind::None);
  EXPECT_EQ(chooseKernel(*engine, 13, true, KernelKind::None, timer), KernelKind::None);

  // Bit counting wins where the timer says it is faster.
  const BlockTimer slowFft = [](EngineState& copy, Kernel kernel) -> uint64_t {
    kernel(copy);
    return kernel == fftKernel(7) ? 5 : 1;
  };
  // Seven has no remembered choice yet, so this call measures. Either bit counting kind is
  // accepted, as the answer depends on the processor.
  const KernelKind bits = chooseKernel(*engine, 7, true, KernelKind::None, slowFft);
  EXPECT_TRUE(bits == KernelKind::Avx2 || bits == KernelKind::Portable) << kernelKindName(bits);

  const int counted = timed;
  // Fft is remembered for 12, so this also shows that a forced kind goes before the remembered
  // one.
  EXPECT_EQ(chooseKernel(*engine, 12, true, kernelNamed("portable"), timer), KernelKind::Portable);
  EXPECT_EQ(chooseKernel(*engine, 1, false, kernelNamed("portable"), timer), KernelKind::Scalar)
      << "mmx=0 is the scalar path";
  EXPECT_EQ(chooseKernel(*engine, 3, true, kernelNamed("fft"), timer), KernelKind::Fft);
  EXPECT_FALSE(choiceMeasures(*engine, 3, true, KernelKind::Fft));
  EXPECT_EQ(timed, counted) << "a forced kind is not measured";
  EXPECT_EQ(kernelOf(KernelKind::Fft, 3), fftKernel(3));
  EXPECT_EQ(kernelOf(KernelKind::Portable, 3), portableKernel(5));
  EXPECT_EQ(kernelNamed("auto"), KernelKind::None);
  EXPECT_EQ(kernelNamed(""), KernelKind::None);
  EXPECT_EQ(kernelNamed("avx2"), KernelKind::Avx2);
}

// With their times shared, the choices of one to five patterns time the
// five-slot bit counting kernel that serves them all once, and its time
// decides for each: the FFT kernel wins only where it is the faster.
TEST(KernelChoice, AKernelOfSeveralCountsIsTimedOnceForAll) {
  std::unique_ptr<EngineState> engine = randomEngine(19);
  std::vector<Kernel> timedKernels;
  const BlockTimer timer = [&timedKernels](EngineState& copy, Kernel kernel) -> uint64_t {
    timedKernels.push_back(kernel);
    kernel(copy);
    // Bit counting costs 2, between the 1 of the three-pattern FFT kernel and the 3 of the others,
    // so only n == 3 goes to FFT.
    if (kernel == fftKernel(3)) return 1;
    for (uint8_t n = 1; n <= kImageSlots; ++n)
      if (kernel == fftKernel(n)) return 3;
    return 2;
  };
  KernelTimes times;
  for (uint8_t n = 1; n <= 5; ++n) {
    const KernelKind kind = chooseKernel(*engine, n, true, KernelKind::None, timer, &times);
    EXPECT_EQ(kind == KernelKind::Fft, n == 3) << int{n} << " " << kernelKindName(kind);
    EXPECT_EQ(std::count(timedKernels.begin(), timedKernels.end(), fftKernel(n)), 3) << int{n};
  }
  // The choice for one pattern was just shown not to be Fft, so this is the shared five-slot
  // kernel.
  const Kernel bits = kernelOf(engine->chosenKernel[0], 1);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(std::count(timedKernels.begin(), timedKernels.end(), bits), 3);
  // Five FFT kernels and one bit counting kernel, three timings each; timing a second bit counting
  // kind as well would break this.
  EXPECT_EQ(timedKernels.size(), 6u * 3u);
  EXPECT_EQ(times.size(), 6u);
}

TEST(BoundCount, EqualsTheNoShiftCountOfEveryVariant) {
  std::unique_ptr<EngineState> engine = randomEngine(3);
  for (uint8_t n : {uint8_t{5}, uint8_t{12}}) {
    uint64_t expected = 0;
    for (size_t p = 1; p <= n; ++p) {
      for (size_t j = 0; j < kImageBits; ++j)
        expected += bitOf(engine->window(), j) != bitOf(engine->slot(p), j);
    }
    // The window stays still here, so the total is 256 times one comparison summed over the slots,
    // at most 12 * 18,432 * 256 = 56,623,104.
    expected *= 256;
    EXPECT_EQ(boundCount(n, KernelIsa::Portable)(*engine), expected);
    if (detectKernelIsa() == KernelIsa::Avx2) {
      EXPECT_EQ(boundCount(n, KernelIsa::Avx2)(*engine), expected);
    }
  }
}

}  // namespace
