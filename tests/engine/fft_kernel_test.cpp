// The FFT kernel streams: its delay line of input spectra lasts from block to
// block, so its counts are checked over consecutive blocks on one engine,
// against bit counting of the same blocks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/random.h"
#include "engine/slope_bits.h"

namespace {

// Blocks enough for the tail delay lines of 8 frames of 8 blocks to turn
// over once, in both groups of patterns (the second begins 4 blocks later).
constexpr int kBlocks = 76;

using Fill = std::function<uint16_t(size_t block, size_t word)>;

struct Data {
  std::string name;
  Fill window;  // block 0 stands for the window and every image
  Fill newest;  // the newest bits of block 1, 2, ...
  Fill image;
  // Whether tails are large enough to need double precision, where the data
  // decides it for every frame: random ones never, a strong periodic match
  // always. (The frames of a rebuild that read zeros past the window may.)
  std::optional<bool> doubleTails;
};

std::vector<Data> data() {
  auto random = [](uint32_t seed) {
    return [seed](size_t block, size_t word) {
      std::mt19937 r(static_cast<uint32_t>(seed + 7919 * block + word));
      return static_cast<uint16_t>(r());
    };
  };
  auto constant = [](uint16_t value) { return [value](size_t, size_t) { return value; }; };
  return {
      {"random", random(1), random(2), random(3), false},
      {"all zero", constant(0), constant(0), constant(0), std::nullopt},
      {"all one", constant(0xFFFF), constant(0xFFFF), constant(0xFFFF), std::nullopt},
      {"alternating", constant(0x5555), constant(0x5555), constant(0xAAAA), std::nullopt},
      // The largest values the transforms carry: every product -1 at every
      // step, and every product +1 for the second half of the images.
      {"worst case", constant(0), constant(0),
       [](size_t block, size_t) { return static_cast<uint16_t>(block % 2 ? 0xFFFF : 0); },
       std::nullopt},
      {"period four", constant(0x3333), constant(0x3333), constant(0x3333), true},
  };
}

std::unique_ptr<EngineState> engineWith(const Data& d) {
  auto engine = std::make_unique<EngineState>();
  buildMatchTable(engine->matchTable);
  for (size_t w = 0; w < kImageWords; ++w) engine->window()[w] = d.window(0, w);
  for (size_t k = 1; k <= kImageSlots; ++k) {
    for (size_t w = 0; w < kImageWords; ++w) engine->slot(k)[w] = d.image(k, w);
  }
  return engine;
}

void newBlock(EngineState& engine, const Data& d, size_t block) {
  for (size_t w = 0; w < kNewestWords; ++w) engine.newestBits()[w] = d.newest(block, w);
}

void expectSame(const EngineState& got, const EngineState& want, uint8_t n,
                const std::string& what) {
  for (size_t p = 0; p < n; ++p) {
    EXPECT_EQ(got.kernelStats[p].sum, want.kernelStats[p].sum) << what << " pattern " << p;
    EXPECT_EQ(got.kernelStats[p].min, want.kernelStats[p].min) << what << " pattern " << p;
    EXPECT_EQ(got.kernelStats[p].max, want.kernelStats[p].max) << what << " pattern " << p;
  }
  EXPECT_EQ(got.work.words, want.work.words) << what << ": work array";
}

// Every count n = 1..12, over consecutive blocks, for each kind of data; the
// bit counting kernel of twelve slots gives every pattern's statistics. Both
// builds of the kernel: the vector one where the processor has it, and the
// plain one of every other processor.
class FftKernelBuild : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { useFftPlainBuild(GetParam()); }
  void TearDown() override { useFftPlainBuild(false); }
};

TEST_P(FftKernelBuild, ConsecutiveBlocksMatchBitCounting) {
  for (const Data& d : data()) {
    std::vector<std::unique_ptr<EngineState>> engines;
    for (uint8_t n = 1; n <= kImageSlots; ++n) engines.push_back(engineWith(d));
    auto reference = engineWith(d);
    for (int block = 1; block <= kBlocks; ++block) {
      newBlock(*reference, d, block);
      portableKernel(12)(*reference);
      for (uint8_t n = 1; n <= kImageSlots; ++n) {
        EngineState& engine = *engines[n - 1];
        newBlock(engine, d, block);
        fftKernel(n)(engine);
        expectSame(engine, *reference, n,
                   d.name + " n " + std::to_string(n) + " block " + std::to_string(block));
      }
    }
    for (uint8_t n = 1; n <= kImageSlots; ++n) {
      EXPECT_EQ(fftFallbackBlocks(*engines[n - 1]), 0u) << d.name << " n " << int{n};
      // No error may exceed the stated bound, whatever the data.
      EXPECT_LE(fftLargestResidual(*engines[n - 1]), kFftErrorBound) << d.name << " n " << int{n};
      if (d.doubleTails) {
        EXPECT_EQ(fftDoubleTails(*engines[n - 1]) != 0, *d.doubleTails)
            << d.name << " n " << int{n};
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, FftKernelBuild, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& instance) {
                           return instance.param ? "Plain" : "Chosen";
                         });

// A run start: the window is whatever the last run (served by another kernel)
// left, the images are new; then the performance test's random words.
TEST(FftKernel, ExactAfterTheWorkArrayChangesOutsideIt) {
  const Data d = data()[0];
  for (uint8_t n : {uint8_t{1}, uint8_t{5}, uint8_t{12}}) {
    auto engine = engineWith(d);
    auto reference = engineWith(d);
    auto step = [&](Kernel other, int block, const std::string& what) {
      newBlock(*engine, d, block);
      newBlock(*reference, d, block);
      portableKernel(12)(*reference);
      (other ? other : fftKernel(n))(*engine);
      expectSame(*engine, *reference, n, what + " block " + std::to_string(block));
    };
    int block = 1;
    for (; block <= 5; ++block) step(nullptr, block, "first run");
    for (; block <= 8; ++block) step(portableKernel(12), block, "another kernel");
    for (EngineState* e : {engine.get(), reference.get()}) {
      for (size_t w = 0; w < kImageWords; ++w) e->slot(1)[w] = d.image(99, w);
    }
    prepareFftKernel(*engine, n);
    for (; block <= 12; ++block) step(nullptr, block, "leftover window, new image");

    for (EngineState* e : {engine.get(), reference.get()}) {
      e->randomState = 0x0F0F;
      fillRandom(e->randomState, e->window(), kImageWords);
      fillRandom(e->randomState, e->slot(1), kImageWords);
    }
    for (; block <= 15; ++block) step(nullptr, block, "performance test words");
    EXPECT_EQ(fftFallbackBlocks(*engine), 0u);
    EXPECT_LE(fftLargestResidual(*engine), kFftErrorBound);
  }
}

// A copy of an engine carries no FFT state: it rebuilds from its own work
// array, and the original goes on undisturbed.
TEST(FftKernel, ACopyRebuildsFromItsOwnWorkArray) {
  const Data d = data()[0];
  auto engine = engineWith(d);
  auto reference = engineWith(d);
  for (int block = 1; block <= 4; ++block) {
    newBlock(*engine, d, block);
    newBlock(*reference, d, block);
    portableKernel(12)(*reference);
    auto copy = std::make_unique<EngineState>(*engine);
    fftKernel(12)(*copy);
    fftKernel(12)(*engine);
    expectSame(*copy, *reference, 12, "copy block " + std::to_string(block));
    expectSame(*engine, *reference, 12, "original block " + std::to_string(block));
  }
}

// An engine and its copies share the spectra of images and windows, and the
// states they leave. A copy whose image or window differs from the
// original's, counting another count on a state another copy left, takes
// nothing made from other bits; nor does the original after it.
TEST(FftKernel, CopiesSharingSpectraTakeOnlyWhatTheirOwnBitsGive) {
  const Data d = data()[0];
  auto engine = engineWith(d);
  auto reference = engineWith(d);
  for (int block = 1; block <= 6; ++block) {
    newBlock(*engine, d, block);
    newBlock(*reference, d, block);
    portableKernel(12)(*reference);
    fftKernel(12)(*engine);
    expectSame(*engine, *reference, 12, "original block " + std::to_string(block));
    for (const bool image : {true, false}) {
      auto copy = std::make_unique<EngineState>(*engine);
      auto want = std::make_unique<EngineState>(*reference);
      for (EngineState* e : {copy.get(), want.get()}) {
        uint16_t* words = image ? e->slot(3) : e->window();
        for (size_t w = 0; w < kImageWords; ++w) words[w] = d.image(50 + block, w);
        newBlock(*e, d, 100 + block);
      }
      portableKernel(12)(*want);
      fftKernel(7)(*copy);
      expectSame(
          *copy, *want, 7,
          std::string(image ? "new image" : "new window") + " block " + std::to_string(block));
    }
  }
}

}  // namespace
