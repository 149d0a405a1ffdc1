// The comparison step, its coincidence actions, the run's keys and the
// performance test, each on a machine and a program of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/compare_run.h"
#include "engine/compare_step.h"
#include "engine/kernels.h"
#include "engine/performance_test.h"
#include "engine/random.h"
#include "frame/program.h"
#include "library/listing.h"
#include "pc/clock.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/vga.h"
#include "soundcard/sound_state.h"
#include "soundcard/timing.h"
#include "tests/forced_kernel.h"
#include "ui/compare_screen.h"
#include "ui/screen.h"

namespace {

class CompareStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("ev-step-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    host_.workingDirectory = dir_.string();
  }
  void TearDown() override {
    program_.reset();
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // `kernel`: forced whatever EV_KERNEL says, for a test about one kernel.
  Program& start(bool mmx, const char* kernel = nullptr) {
    pc::MachineConfig config;
    config.clockMode = pc::ClockMode::Fast;
    config.mmx = mmx;
    config.mouse = false;
    forceKernelFromEnvironment(config);
    if (kernel) config.kernel = kernel;
    machine_ = std::make_unique<pc::Machine>(config, host_);
    program_ = std::make_unique<Program>(*machine_);
    Program& p = *program_;
    allocateSoundBuffers(p);
    p.hw.mmxPresent = mmx ? 1 : 0;
    return p;
  }
  std::string listing() const {
    std::ifstream in(dir_ / "listing.lst", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
  pc::HostInterfaces host_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> program_;
};

// A kernel that leaves statistics scoring 42 for patterns 0 and 1 and 0 for
// the rest, whatever the window holds.
void twoHighScores(EngineState& engine) {
  for (KernelStats& s : engine.kernelStats) s = {256u * 9216u, 9216, 9216};
  for (size_t k = 0; k < 2; ++k) engine.kernelStats[k] = {2340864u + 8000u + 10400u, 8000, 10400};
}

Program& runWithTwoCoincidences(Program& p, bool autoExit) {
  p.engine.comparedCount = 3;
  p.engine.comparedList = {4, 9, 12};
  p.engine.kernel = twoHighScores;
  p.settings.autoExit = autoExit ? 1 : 0;
  setGraphicsScreen(p);
  logRunStart(p, std::span<const PatternNumber>(p.engine.comparedList.data(), 3));
  return p;
}

}  // namespace

TEST(CompareStepChoice, OneStepPerKernel) {
  struct Case {
    uint8_t count;
    bool mmx;
    CompareStep step;
  };
  const Case cases[] = {
      {1, false, compareStepScalar},      {1, true, compareStepUpToFive},
      {3, true, compareStepUpToFive},     {5, true, compareStepUpToFive},
      {6, true, compareStepExactly<6>},   {9, true, compareStepExactly<9>},
      {12, true, compareStepExactly<12>},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareStepFor(c.count, c.mmx), c.step) << int(c.count) << " mmx " << c.mmx;
  }
}

// Both coincidences of one block are acted on in ascending order: counts,
// then one listing line each.
TEST_F(CompareStepTest, TwoCoincidencesInOneBlockAreHandledLowerFirst) {
  Program& p = runWithTwoCoincidences(start(true), false);
  compareStepUpToFive(p);
  EXPECT_EQ(p.engine.coincidenceCount[0], 1);
  EXPECT_EQ(p.engine.coincidenceCount[1], 1);
  EXPECT_EQ(p.engine.coincidenceCount[2], 0);
  const std::string text = listing();
  const size_t first = text.find("   Pattern-004");
  const size_t second = text.rfind("   Pattern-009");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  // The latch holds: the same stretch of high scores is not counted again.
  compareStepUpToFive(p);
  EXPECT_EQ(p.engine.coincidenceCount[0], 1);
}

// With auto-exit the lower pattern ends the program; the other is neither
// counted nor logged.
TEST_F(CompareStepTest, AutoExitTakesTheLowerPatternOnly) {
  Program& p = runWithTwoCoincidences(start(true), true);
  std::optional<uint8_t> code;
  try {
    compareStepUpToFive(p);
  } catch (const pc::Terminated& t) {
    code = t.code;
  }
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 4);
  EXPECT_EQ(p.engine.coincidenceCount[1], 0);
  const std::string text = listing();
  EXPECT_NE(text.find("   Pattern-004"), std::string::npos) << text;
  EXPECT_EQ(text.find("Pattern-009", text.find("Pattern-012")), std::string::npos) << text;
}

TEST_F(CompareStepTest, PerformanceTestWithoutMmxMeasuresOnlyTheScalarKernel) {
  Program& p = start(false);
  performanceTest(p);
  const auto& table = p.engine.performanceTable;
  EXPECT_GT(table[0], 0);
  for (size_t n = 2; n <= 12; ++n) EXPECT_EQ(table[n - 1], 0) << n;
  EXPECT_EQ(machine_->pit().channel(0).mode, 3);
}

TEST_F(CompareStepTest, PerformanceTestWithMmxSharesOneValueForUpToFive) {
  // The five-slot bit counting kernel serves one to five patterns, so those
  // counts share its one measurement (the FFT kernel has one per count).
  Program& p = start(true, "portable");
  p.engine.performanceTable.fill(0);
  performanceTest(p);
  const auto& table = p.engine.performanceTable;
  for (size_t n = 1; n <= 12; ++n) EXPECT_GT(table[n - 1], 0) << n;
  for (uint8_t n = 2; n <= 5; ++n) EXPECT_EQ(table[n - 1u], table[0]) << int{n};
  EXPECT_EQ(machine_->pit().channel(0).mode, 3);

  // The generator goes on from test to test: 2 x 1,152 values each time.
  uint16_t expected = 0x0F0F;
  for (int i = 0; i < 2 * 2304; ++i) nextRandom(expected);
  performanceTest(p);
  EXPECT_EQ(p.engine.randomState, expected);
}

// A kernel computes with interrupts on and without calling into the machine;
// on a busy host the timer may wrap meanwhile. The stamp after it must count
// that tick: its cli comes after the tick was due, as on a real processor,
// which would have served the tick during the work.
TEST_F(CompareStepTest, AStampAfterWorkThatCrossedATickCountsTheTick) {
  Program& p = start(true);
  setPreciseTimer(p);
  p.pc.sti();
  machine_->idle();  // to the timer's next wrap
  const uint32_t before = takeStamp(p);
  constexpr uint64_t k45ms = 53693;
  machine_->clock().advance(k45ms);
  // Counted as the most host time that counts between two calls in fast
  // time (20 ms), so the work ends about 10 ms past the next wrap.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t elapsed = takeStamp(p) - before;
  EXPECT_GE(elapsed, k45ms + pc::kFastStretch);
  EXPECT_LT(elapsed, k45ms + pc::kFastStretch + 1000);
}

// A run starts from the window the performance test leaves, so that window,
// the images, the filter, the encoder, the generator and the capture half
// must not depend on which kernels served the counts: bit counting passes
// one block for one to five patterns and one for each of six to twelve.
TEST_F(CompareStepTest, PerformanceTestLeavesTheSameEngineWhicheverKernelsServe) {
  struct Left {
    std::array<uint16_t, kWorkWords> work;
    int16_t prev1, prev2;
    uint16_t lastSample, randomState;
    std::array<int16_t, kBlockSamples> half;
  };
  const auto leftBy = [this](const char* kernel) {
    Program& p = start(true, kernel);
    int16_t* half = captureBuffer(p);
    for (size_t i = 0; i < kBlockSamples; ++i) half[i] = static_cast<int16_t>(i * 97 % 4001 - 2000);
    Left left{};
    for (int test = 0; test < 2; ++test) performanceTest(p);
    const EngineState& e = p.engine;
    left.work = e.work.words;
    left.prev1 = e.filter.prev1;
    left.prev2 = e.filter.prev2;
    left.lastSample = e.encoder.lastSample;
    left.randomState = e.randomState;
    std::copy_n(half, kBlockSamples, left.half.begin());
    return left;
  };
  const Left bits = leftBy("portable");
  std::vector<const char*> others = {"fft"};
  if (avx2Kernel(5)) others.push_back("avx2");
  for (const char* kernel : others) {
    const Left left = leftBy(kernel);
    EXPECT_TRUE(left.work == bits.work) << kernel;
    EXPECT_EQ(left.prev1, bits.prev1) << kernel;
    EXPECT_EQ(left.prev2, bits.prev2) << kernel;
    EXPECT_EQ(left.lastSample, bits.lastSample) << kernel;
    EXPECT_EQ(left.randomState, bits.randomState) << kernel;
    EXPECT_TRUE(left.half == bits.half) << kernel;
  }
}

namespace {

struct KeyCase {
  const char* name;
  uint16_t key;
  uint8_t volume;
  uint8_t threshold;
  FieldPlace field;
  bool rewritten;
  uint8_t wantVolume;
  uint8_t wantThreshold;
};

constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;

class RunKeys : public CompareStepTest, public ::testing::WithParamInterface<KeyCase> {};

}  // namespace

// A key changes its setting and rewrites its field; at a limit it does
// nothing at all, not even a redraw (a mark painted into the field stays).
TEST_P(RunKeys, ChangeTheSettingAndTheField) {
  const KeyCase c = GetParam();
  Program& p = start(true);
  p.engine.comparedCount = 1;
  p.engine.comparedList[0] = 1;
  p.settings.volume = c.volume;
  p.settings.threshold = c.threshold;
  setGraphicsScreen(p);
  drawCompareScreen(p);
  const uint16_t x = static_cast<uint16_t>(c.field.column * 8);
  const uint16_t y = static_cast<uint16_t>(c.field.row * 10);
  putPixel(p, x, y, 5);

  EXPECT_FALSE(handleRunKey(p, c.key));
  EXPECT_EQ(p.settings.volume, c.wantVolume);
  EXPECT_EQ(p.settings.threshold, c.wantThreshold);
  const pc::Vga& vga = machine_->vga();
  const uint8_t colour = vga.planePixel(static_cast<uint32_t>(y) * 80 + x / 8, 7 - x % 8);
  EXPECT_EQ(colour == 5, !c.rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RunKeys,
    ::testing::Values(KeyCase{"VolumeUp", '>', 30, 31, kVolumeField, true, 31, 31},
                      KeyCase{"VolumeUpAtTop", '.', 31, 31, kVolumeField, false, 31, 31},
                      KeyCase{"VolumeDownAtZero", ',', 0, 31, kVolumeField, false, 0, 31},
                      KeyCase{"VolumeDown", '<', 22, 31, kVolumeField, true, 21, 31},
                      KeyCase{"ThresholdUpAtTop", kUp, 22, 54, kThresholdField, false, 22, 54},
                      KeyCase{"ThresholdUp", kUp, 22, 53, kThresholdField, true, 22, 54},
                      KeyCase{"ThresholdDownAtZero", kDown, 22, 0, kThresholdField, false, 22, 0},
                      KeyCase{"OtherKey", 'x', 22, 31, kVolumeField, false, 22, 31}),
    [](const ::testing::TestParamInfo<KeyCase>& instance) {
      return std::string(instance.param.name);
    });

TEST_F(CompareStepTest, TogglesAndEsc) {
  Program& p = start(true);
  p.engine.comparedCount = 1;
  p.engine.comparedList[0] = 1;
  setGraphicsScreen(p);
  drawCompareScreen(p);
  EXPECT_FALSE(handleRunKey(p, 'C'));
  EXPECT_EQ(p.settings.checkFiles, 1);
  EXPECT_FALSE(handleRunKey(p, 'a'));
  EXPECT_EQ(p.settings.autoExit, 1);
  EXPECT_FALSE(handleRunKey(p, 'g'));
  EXPECT_EQ(p.settings.scrolling, 0);
  EXPECT_FALSE(handleRunKey(p, 'c'));
  EXPECT_EQ(p.settings.checkFiles, 0);
  EXPECT_TRUE(handleRunKey(p, 0x1B));
}
