// The Sound Blaster 16 through its ports: the DSP's reset and version, the
// mixer's setup registers and calibration, and captures and playback moved by
// DMA with the card's interrupt.
#include "pc/sound_blaster.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pc/dma.h"
#include "pc_rig.h"

namespace {

using rig::TapeSource;

// The machine goes on using the host interfaces after it is built, so `host` is declared first and
// is destroyed last. A test fills in its inputs and speaker before it calls `build`.
struct Card : ::testing::Test {
  void build(pc::MachineConfig config = rig::manualConfig()) {
    m = std::make_unique<pc::Machine>(config, host);
  }
  pc::HostInterfaces host;
  std::unique_ptr<pc::Machine> m;
};

class DspResetAtBase : public ::testing::TestWithParam<uint16_t> {};

// One card is built at the parameter's base and all four bases are probed in turn. `dspReset`
// returns 0 when its 65536 polls bring no answer, and the test never moves the clock itself: the
// port reads alone must bring the answer about.
TEST_P(DspResetAtBase, AnswersOnlyAtItsOwnBaseAndALittleAfterThePulse) {
  pc::HostInterfaces host;
  pc::MachineConfig config = rig::manualConfig();
  config.sbBase = GetParam();
  pc::Machine m(config, host);
  for (uint16_t base : {0x220, 0x240, 0x260, 0x280}) {
    // `dspReset` writes this only when 0xAA arrives, so a card that never answered would leave -1
    // and fail the check below.
    int polls = -1;
    uint8_t answer = rig::dspReset(m, base, &polls);
    if (base == GetParam()) {
      EXPECT_EQ(answer, 0xAA);
      EXPECT_GT(polls, 0) << "0xAA must not be there at once";
    } else {
      EXPECT_EQ(answer, 0) << std::hex << base;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, DspResetAtBase, ::testing::Values(0x220, 0x240, 0x260, 0x280));

// Under the manual clock, time depends on what the test does and not on the host's speed, so two
// resets must take equally many polls.
TEST_F(Card, ResetAnswerIsTheSameAfterTheSameNumberOfPolls) {
  build();
  int first = -1, second = -1;
  ASSERT_EQ(rig::dspReset(*m, 0x220, &first), 0xAA);
  ASSERT_EQ(rig::dspReset(*m, 0x220, &second), 0xAA);
  EXPECT_EQ(first, second);
}

// E1h queues two bytes, major version first. The test asks for 3.2, not the default major version
// 4, so that a fixed answer would show.
TEST_F(Card, VersionBytesAreTheConfiguredOnes) {
  pc::MachineConfig config = rig::manualConfig();
  config.dspMajor = 3;
  config.dspMinor = 2;
  build(config);
  ASSERT_EQ(rig::dspReset(*m, 0x220), 0xAA);
  rig::dspWrite(*m, 0x220, 0xE1);
  EXPECT_EQ(rig::dspRead(*m, 0x220), 3);
  EXPECT_EQ(rig::dspRead(*m, 0x220), 2);
}

// With no base configured there is no card on the bus; the reset polls run out and give 0.
TEST_F(Card, NoCardAnswersNothing) {
  pc::MachineConfig config = rig::manualConfig();
  config.sbBase.reset();
  build(config);
  EXPECT_EQ(rig::dspReset(*m, 0x220), 0);
}

struct SetupCase {
  std::optional<uint8_t> irq, dma8, dma16;
  // What mixer registers 80h and 81h must read. 80h has a bit per interrupt line: 01h for 2, 02h
  // for 5, 04h for 7, 08h for 10. 81h has bit n for DMA channel n, so channels 1 and 5 give 02h +
  // 20h = 22h. A resource set to none adds no bit.
  uint8_t reg80, reg81;
};
void PrintTo(const SetupCase& c, std::ostream* os) {
  // `std::to_string` takes the byte as a number; streamed directly, a `uint8_t` would print as a
  // character.
  auto line = [](std::optional<uint8_t> v) { return v ? std::to_string(*v) : std::string("none"); };
  *os << "irq " << line(c.irq) << " dma " << line(c.dma8) << " hdma " << line(c.dma16);
}

class MixerSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(MixerSetup, ReportsTheConfiguredLinesAndNoneAsARefusedValue) {
  pc::HostInterfaces host;
  pc::MachineConfig config = rig::manualConfig();
  config.irq = GetParam().irq;
  config.dma8 = GetParam().dma8;
  config.dma16 = GetParam().dma16;
  pc::Machine m(config, host);
  EXPECT_EQ(rig::mixerRead(m, 0x220, 0x80), GetParam().reg80);
  EXPECT_EQ(rig::mixerRead(m, 0x220, 0x81), GetParam().reg81);
  rig::mixerWrite(m, 0x220, 0x00, 0);  // a mixer reset keeps the setup
  EXPECT_EQ(rig::mixerRead(m, 0x220, 0x80), GetParam().reg80);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MixerSetup,
    ::testing::Values(SetupCase{5, 1, 5, 0x02, 0x22}, SetupCase{2, 0, 6, 0x01, 0x41},
                      SetupCase{7, 3, 7, 0x04, 0x88}, SetupCase{10, 1, std::nullopt, 0x08, 0x02},
                      SetupCase{std::nullopt, std::nullopt, std::nullopt, 0x00, 0x00}));

TEST_F(Card, MixerResetRestoresTheCardDefaults) {
  build();
  // A volume of 22 is written as 22 * 8 = 176 = B0h, since the level sits in the top five bits of
  // the register.
  rig::applyMixer(*m, 0x220, 0x18, 22);
  EXPECT_EQ(rig::mixerRead(*m, 0x220, 0x38), 0xB0);
  EXPECT_EQ(rig::mixerRead(*m, 0x220, 0x3C), 0x18);
  // Writing register 00h is the reset itself, whatever the value: 55h here and 0 in the setup test
  // do the same.
  rig::mixerWrite(*m, 0x220, 0x00, 0x55);
  const std::pair<uint8_t, uint8_t> defaults[] = {{0x30, 0xC0}, {0x32, 0xC0}, {0x38, 0x00},
                                                  {0x3C, 0x1F}, {0x3D, 0x15}, {0x3E, 0x0B},
                                                  {0x3F, 0x00}, {0x44, 0x80}};
  for (auto [reg, value] : defaults)
    EXPECT_EQ(rig::mixerRead(*m, 0x220, reg), value) << std::hex << int(reg);
}

TEST_F(Card, SavingAndRestoringRegisters04To46InOrderBringsEveryOneBack) {
  build();
  // A mixer left in some state by another program.
  rig::mixerWrite(*m, 0x220, 0x30, 0x88);
  // `applyMixer` below overwrites these registers with other values, so a restore that did nothing
  // would be noticed.
  rig::mixerWrite(*m, 0x220, 0x3C, 0x06);
  rig::mixerWrite(*m, 0x220, 0x3A, 0x28);
  std::vector<uint8_t> saved;
  for (uint8_t r = 0x04; r <= 0x46; ++r) saved.push_back(rig::mixerRead(*m, 0x220, r));
  rig::applyMixer(*m, 0x220, 0x18, 31);
  // Ascending order matters. The old registers are views of the newer ones with fewer bits: the
  // high half of 22h shows just the top four bits of the 88h in 30h. Writing 22h back may
  // therefore disturb 30h, which has to be written after it. Starting at 04h also keeps the loop
  // away from the reset register 00h.
  for (uint8_t r = 0x04; r <= 0x46; ++r) rig::mixerWrite(*m, 0x220, r, saved[r - 0x04]);
  for (uint8_t r = 0x04; r <= 0x46; ++r)
    EXPECT_EQ(rig::mixerRead(*m, 0x220, r), saved[r - 0x04]) << std::hex << int(r);
  EXPECT_EQ(rig::mixerRead(*m, 0x220, 0x22) >> 4, 0x8)
      << "the old master register shows the new one";
}

// The mixer's effect on one sample from each input (line, CD, mic).
struct CalibrationCase {
  // `sw` selects the inputs: 18h line, 06h CD, 01h mic. `volume` counts 2 dB steps with 22 as
  // unity gain, so 25 is +6 dB and 12 is -20 dB.
  uint8_t sw, volume;
  std::array<int16_t, 3> in;
  int16_t expected;
};
void PrintTo(const CalibrationCase& c, std::ostream* os) {
  *os << "switches " << int(c.sw) << " volume " << int(c.volume) << " gives " << c.expected;
}

class MixerCalibration : public ::testing::TestWithParam<CalibrationCase> {};

// The sample is computed from the mixer's settings with no capture running. `MixedCapture` uses
// `adcSample` as its reference, so the fixed numbers here are what ties the gain to known values.
TEST_P(MixerCalibration, ShapesTheAdcSample) {
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  rig::applyMixer(m, 0x220, GetParam().sw, GetParam().volume);
  EXPECT_EQ(m.soundBlaster().adcSample(GetParam().in), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MixerCalibration,
    ::testing::Values(
        // The default settings pass each source unchanged, and only the chosen one.
        CalibrationCase{0x18, 22, {12345, 999, -999}, 12345},
        CalibrationCase{0x18, 22, {-32768, 0, 0}, -32768},
        CalibrationCase{0x06, 22, {999, -23456, 5}, -23456},
        CalibrationCase{0x01, 22, {1, 2, 32767}, 32767},
        // 3 steps of 2 dB louder: x1.995, saturating at the 16-bit limits.
        CalibrationCase{0x18, 25, {1000, 0, 0}, 1995},
        CalibrationCase{0x18, 25, {20000, 0, 0}, 32767},
        CalibrationCase{0x18, 31, {-20000, 0, 0}, -32768},
        // 10 steps quieter: -20 dB.
        CalibrationCase{0x18, 12, {10000, 0, 0}, 1000}));

// Every sample a capture moves is the ADC's sample of the inputs heard at
// that moment, whatever the sources switched, the sample format and the
// channel: a word, two bytes through the 8-bit channel, or one byte.
struct MixCase {
  uint8_t sw, volume;
  uint8_t command, mode;  // DSP input command and its mode byte
  // False removes the 16-bit channel from the configuration, which sends 16-bit samples through
  // channel 1. An 8-bit command uses channel 1 either way.
  bool sixteenBitChannel;
};
void PrintTo(const MixCase& c, std::ostream* os) {
  *os << "switches " << int(c.sw) << " volume " << int(c.volume) << " command " << std::hex
      << int(c.command) << " mode " << int(c.mode) << std::dec
      << (c.sixteenBitChannel ? " on the 16-bit channel" : " on the 8-bit channel");
}

class MixedCapture : public ::testing::TestWithParam<MixCase> {};

// Records 700 samples in one single-cycle transfer, then recomputes each from the three tapes and
// compares it with memory. A tape that is not switched in stays at its start, but it has no weight
// in `adcSample` either, so the same index n serves all three.
TEST_P(MixedCapture, MovesTheAdcSampleOfTheInputsHeard) {
  const MixCase c = GetParam();
  constexpr size_t kSamples = 700;
  std::array<std::vector<int16_t>, 3> tapes;
  pc::HostInterfaces host;
  for (size_t i = 0; i < 3; ++i) {
    tapes[i].resize(kSamples);
    // A different step for each input keeps the tapes apart, so a swapped input shows: they begin
    // with -24849, 14344 and -11999.
    for (size_t n = 0; n < kSamples; ++n)
      tapes[i][n] = static_cast<int16_t>(((n + 1) * (7919 + 104729 * i)) % 65536 - 32768);
    host.inputs[i] = std::make_unique<TapeSource>(tapes[i]);
  }
  auto sink = std::make_unique<rig::RecordingSink>();
  // Ownership moves to the host interfaces; this pointer stays valid for the test because `host`
  // outlives the machine.
  rig::RecordingSink* speaker = sink.get();
  host.speaker = std::move(sink);
  pc::MachineConfig config = rig::manualConfig();
  if (!c.sixteenBitChannel) config.dma16 = std::nullopt;
  pc::Machine m(config, host);
  rig::applyMixer(m, 0x220, c.sw, c.volume);

  const bool sixteenBit = (c.command & 0xF0) == 0xB0;
  // At most 1400 bytes of the 2048 allocated, which leaves room to look at the byte just past the
  // transfer.
  const uint32_t bytes = kSamples * (sixteenBit ? 2 : 1);
  const uint32_t buffer = m.allocate(2048, 2048);
  // The controller counts bytes on channel 1 and words on channel 5, so 700 words are programmed
  // as 1399 there and as 699 here. The DSP's own count is in samples and is 699 in both cases.
  rig::programDma(m, sixteenBit && c.sixteenBitChannel ? 5 : 1, buffer, bytes, 0x44);
  const uint16_t count = kSamples - 1;
  // 42h takes the sampling rate high byte first: 18h, 00h is 6144 Hz. The count after the command
  // and mode goes low byte first: 699 = 2BBh is sent as BBh, 02h.
  for (uint8_t b : {uint8_t{0x42}, uint8_t{0x18}, uint8_t{0x00}, c.command, c.mode,
                    static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)})
    rig::dspWrite(m, 0x220, b);
  // Far more than the 0.11 s that 700 samples take, so a transfer that failed to stop would run
  // past its end.
  m.clock().advance(pc::ticksFromSeconds(1));

  const bool signedSamples = c.mode & 0x10;
  for (size_t n = 0; n < kSamples; ++n) {
    const int16_t sample = m.soundBlaster().adcSample({tapes[0][n], tapes[1][n], tapes[2][n]});
    if (sixteenBit) {
      int16_t got;
      std::memcpy(&got, m.memory(buffer + 2 * static_cast<uint32_t>(n)), 2);
      ASSERT_EQ(got, sample) << n;
    } else {
      // An 8-bit sample is the high byte, and the shift rounds down. 12345 gives 48 signed or 176
      // unsigned; -1 gives FFh signed or 127 unsigned.
      const auto expected = static_cast<uint8_t>((sample >> 8) + (signedSamples ? 0 : 128));
      ASSERT_EQ(*m.memory(buffer + static_cast<uint32_t>(n)), expected) << n;
    }
  }
  EXPECT_EQ(*m.memory(buffer + bytes), 0) << "nothing beyond the transfer";
  EXPECT_EQ(speaker->got.size(), kSamples) << "the speaker hears what is captured";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MixedCapture,
    ::testing::Values(MixCase{0x1F, 25, 0xB8, 0x10, true},    // all three, louder, words
                      MixCase{0x1F, 19, 0xB8, 0x10, false},   // all three, bytes in pairs
                      MixCase{0x07, 22, 0xB8, 0x10, true},    // CD and mic
                      MixCase{0x18, 22, 0xB8, 0x10, true},    // line at the calibrated level
                      MixCase{0x01, 22, 0xC8, 0x10, false},   // mic at it, 8-bit signed
                      MixCase{0x18, 27, 0xC8, 0x00, true},    // line, 8-bit unsigned
                      MixCase{0x19, 20, 0xC8, 0x10, false},   // line and mic, 8-bit signed
                      MixCase{0x00, 22, 0xB8, 0x10, true}));  // nothing switched: silence

TEST_F(Card, OnlyTheInputsSwitchedToTheAdcMove) {
  auto line = std::make_unique<TapeSource>(rig::rampSamples(1000));
  auto cd = std::make_unique<TapeSource>(rig::rampSamples(1000));
  TapeSource* lineTape = line.get();
  TapeSource* cdTape = cd.get();
  host.inputs[0] = std::move(line);
  host.inputs[1] = std::move(cd);
  build();
  rig::applyMixer(*m, 0x220, 0x06, 22);  // CD
  uint32_t buffer = m->allocate(1024, 1024);
  // 512 bytes are 256 samples, matching the DSP count of FFh + 1 below. The second that follows
  // would be enough for 6144, so the CD tape standing at 256 also shows that the transfer ended.
  rig::programDma(*m, 5, buffer, 512, 0x44);
  rig::dspWrite(*m, 0x220, 0x42);
  rig::dspWrite(*m, 0x220, 0x18);
  rig::dspWrite(*m, 0x220, 0x00);
  for (uint8_t b : {0xB8, 0x10, 0xFF, 0x00}) rig::dspWrite(*m, 0x220, b);
  m->clock().advance(pc::ticksFromSeconds(1));
  EXPECT_EQ(cdTape->position(), 256u);
  EXPECT_EQ(lineTape->position(), 0u);
}

// The program's block capture: 512 samples auto-initialised, an interrupt
// per 256, with the handler acknowledging the card and the controller.
struct CaptureCase {
  uint8_t irq, dma8;
  std::optional<uint8_t> dma16;
};
void PrintTo(const CaptureCase& c, std::ostream* os) {
  *os << "irq " << int(c.irq) << " dma " << int(c.dma8) << " hdma "
      << (c.dma16 ? std::to_string(*c.dma16) : "none");
}

class BlockCapture : public ::testing::TestWithParam<CaptureCase> {};

// The DMA channel loops over 512 samples while the DSP interrupts after each 256, so the handler
// always finds one half finished while the card fills the other.
TEST_P(BlockCapture, FillsTheBufferHalvesSampleForSampleWithAnInterruptEach) {
  const CaptureCase c = GetParam();
  pc::HostInterfaces host;
  std::vector<int16_t> tape = rig::rampSamples(6144);
  host.inputs[0] = std::make_unique<TapeSource>(tape);
  pc::MachineConfig config = rig::manualConfig();
  config.irq = c.irq;
  config.dma8 = c.dma8;
  config.dma16 = c.dma16;
  pc::Machine m(config, host);
  rig::applyMixer(m, 0x220, 0x18, 22);

  // A buffer just below a 128 KB boundary's page, as the program would place it.
  uint32_t buffer = m.allocate(1024, 1024);
  int interrupts = 0;
  std::vector<int16_t> got;
  m.setVector(rig::irqVector(c.irq), m.codeAddress([&] {
    rig::acknowledgeCard(m, 0x220);
    // For the card on IRQ 2 the program ends the interrupt at the master alone; the BIOS handler
    // has already ended it at the slave.
    rig::endOfInterrupt(m, c.irq == 2 ? 0 : c.irq);
    // The count before its increment picks the half just filled: 0 the first, 1 the second, 2 the
    // first again. The copy has to be made before the card comes round to that half, one block or
    // about 42 ms later.
    const auto* s = reinterpret_cast<const int16_t*>(m.memory(buffer)) + (interrupts % 2) * 256;
    got.insert(got.end(), s, s + 256);
    ++interrupts;
  }));
  // Interrupts stay off until the channel, the card and the mask are all set up, so the handler
  // cannot run on a half-programmed capture.
  m.cli();
  uint8_t channel = c.dma16 ? *c.dma16 : c.dma8;
  rig::programDma(m, channel, buffer, 1024, 0x54);
  for (uint8_t b : {0x42, 0x18, 0x00, 0xBE, 0x10, 0xFF, 0x00}) rig::dspWrite(m, 0x220, b);
  rig::unmaskIrq(m, c.irq);
  m.sti();

  // The clock counts timer input ticks. From here `idle` is what carries time forward, and 5120
  // samples at 6144 Hz should take 0.8333 s.
  uint64_t start = m.clock().now();
  while (interrupts < 20) m.idle();
  // 20 blocks of 256 samples at 6144 Hz, to within one sample.
  double seconds = static_cast<double>(m.clock().now() - start) / pc::kPitInputHz;
  EXPECT_NEAR(seconds, 20 * 256 / 6144.0, 1.0 / 6144);
  ASSERT_EQ(got.size(), 20u * 256);
  // The tape's 6144 samples are more than the 5120 captured, so this comparison stays within it.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), tape.begin()));
}

// Between them the cases cover a line on the slave controller (10), words sent through the 8-bit
// channel (no 16-bit one), and IRQ 2 with its detour through the BIOS.
INSTANTIATE_TEST_SUITE_P(Resources, BlockCapture,
                         ::testing::Values(CaptureCase{5, 1, 5}, CaptureCase{10, 3, 7},
                                           CaptureCase{7, 1, std::nullopt}, CaptureCase{2, 0, 6}));

// A file whose end ends the run, three blocks long: the card takes its
// samples and nothing after them, so a clock that runs on (a slow host in
// fast time) completes no block past the end.
class EndingTape : public pc::AudioSource {
 public:
  explicit EndingTape(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
  void read(int16_t* out, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      // The end is noticed when a sample beyond the last is asked for, not when the last one is
      // handed out. Reading exactly 768 leaves `ended_` false; asking for 10 with 4 left gives 4
      // samples and 6 zeros and sets it. `played_` then stays at the tape's length.
      ended_ |= played_ == samples_.size();
      out[i] = ended_ ? 0 : samples_[played_++];
    }
  }
  bool ended() const override { return ended_; }
  uint64_t samplesPlayed() const override { return played_; }

 private:
  std::vector<int16_t> samples_;
  size_t played_ = 0;
  bool ended_ = false;
};

TEST_F(Card, AFileThatEndsTheRunEndsTheCaptureAtItsLastBlock) {
  host.inputs[0] = std::make_unique<EndingTape>(rig::rampSamples(3 * 256));
  build();
  rig::applyMixer(*m, 0x220, 0x18, 22);
  uint32_t buffer = m->allocate(1024, 1024);
  int interrupts = 0;
  m->setVector(0x0D, m->codeAddress([&] {
    rig::acknowledgeCard(*m, 0x220);
    rig::endOfInterrupt(*m, 5);
    ++interrupts;
  }));
  rig::programDma(*m, 5, buffer, 1024, 0x54);
  for (uint8_t b : {0x42, 0x18, 0x00, 0xBE, 0x10, 0xFF, 0x00}) rig::dspWrite(*m, 0x220, b);
  rig::unmaskIrq(*m, 5);
  m->clock().advance(pc::ticksFromSeconds(1));
  EXPECT_TRUE(host.inputs[0]->ended());
  EXPECT_EQ(interrupts, 3) << "a second would be 24 blocks";
  const std::vector<int16_t> expected = rig::rampSamples(3 * 256);
  const auto* got = reinterpret_cast<const int16_t*>(m->memory(buffer));
  // The third block wrapped round and replaced the first in the lower half, while the second still
  // stands in the upper half. A fourth block would have overwritten it.
  EXPECT_TRUE(std::equal(expected.begin() + 512, expected.end(), got));
  EXPECT_TRUE(std::equal(expected.begin() + 256, expected.begin() + 512, got + 256));
}

TEST_F(Card, SingleCycleRecordingInterruptsOnceAtItsEnd) {
  host.inputs[2] = std::make_unique<TapeSource>(rig::rampSamples(20000));
  auto* tape = static_cast<TapeSource*>(host.inputs[2].get());
  build();
  rig::applyMixer(*m, 0x220, 0x01, 22);
  uint32_t buffer = m->allocate(18560 * 2, 0x10000);
  int interrupts = 0;
  m->setVector(0x0D, m->codeAddress([&] {
    rig::acknowledgeCard(*m, 0x220);
    // Masks DMA channel 5 (channel 1 of the second controller, with the mask bit 4) once the
    // recording is done.
    m->out8(0xD4, 1 | 4);
    rig::endOfInterrupt(*m, 5);
    ++interrupts;
  }));
  rig::programDma(*m, 5, buffer, 18560 * 2, 0x44);
  // The count bytes 7Fh, 48h are 487Fh = 18559, one less than the 18560 samples, and agree with
  // the word count given to channel 5.
  for (uint8_t b : {0x42, 0x18, 0x00, 0xB8, 0x10, 0x7F, 0x48}) rig::dspWrite(*m, 0x220, b);
  rig::unmaskIrq(*m, 5);
  // The input is taken as it comes, not at the end (a live ring would overflow).
  m->clock().advance(pc::ticksFromSeconds(1));
  // After one second the tape may lag by up to 128 samples but must not be ahead, which allows the
  // card to fetch its input in small batches.
  EXPECT_GE(tape->position(), 6144u - 128);
  EXPECT_LE(tape->position(), 6144u);
  m->clock().advance(pc::ticksFromSeconds(2));
  EXPECT_EQ(interrupts, 0) << "18,560 samples take 3.02 s";
  // Brings the total to 3.1 s, just past the end of the recording.
  m->clock().advance(pc::ticksFromMilliseconds(100));
  EXPECT_EQ(interrupts, 1);
  m->clock().advance(pc::ticksFromSeconds(5));
  EXPECT_EQ(interrupts, 1);
  std::vector<int16_t> expected = rig::rampSamples(18560);
  EXPECT_EQ(std::memcmp(m->memory(buffer), expected.data(), 18560 * 2), 0);
}

// The tape is longer than the 18432 samples of three running seconds, so a position that stands
// still means that the card stopped and not that the tape ran out. No handler acknowledges the
// card, and the auto-initialised transfer must run on regardless.
TEST_F(Card, PauseStopsTheTapeAndAResetEndsTheTransfer) {
  host.inputs[0] = std::make_unique<TapeSource>(rig::rampSamples(20000));
  auto* tape = static_cast<TapeSource*>(host.inputs[0].get());
  build();
  rig::applyMixer(*m, 0x220, 0x18, 22);
  uint32_t buffer = m->allocate(1024, 1024);
  rig::programDma(*m, 5, buffer, 1024, 0x54);
  for (uint8_t b : {0x42, 0x18, 0x00, 0xBE, 0x10, 0xFF, 0x00}) rig::dspWrite(*m, 0x220, b);
  m->clock().advance(pc::ticksFromSeconds(1));
  EXPECT_EQ(tape->position(), 6144u);
  // D5h pauses the 16-bit transfer without ending it, so D6h can resume at the very next sample
  // with nothing programmed again.
  rig::dspWrite(*m, 0x220, 0xD5);
  m->clock().advance(pc::ticksFromSeconds(1));
  EXPECT_EQ(tape->position(), 6144u);
  rig::dspWrite(*m, 0x220, 0xD6);  // continue
  m->clock().advance(pc::ticksFromSeconds(1));
  EXPECT_EQ(tape->position(), 2u * 6144);
  ASSERT_EQ(rig::dspReset(*m, 0x220), 0xAA);
  m->clock().advance(pc::ticksFromSeconds(1));
  EXPECT_EQ(tape->position(), 2u * 6144);
}

TEST_F(Card, PlaybackGoesToTheSpeakerAndTheStartupSoundIsEightBit) {
  auto sink = std::make_unique<rig::RecordingSink>();
  rig::RecordingSink* speaker = sink.get();
  host.speaker = std::move(sink);
  build();
  rig::applyMixer(*m, 0x220, 0x18, 22);
  uint32_t buffer = m->allocate(256, 256);
  for (int i = 0; i < 256; ++i) *m->memory(buffer + i) = static_cast<uint8_t>(i);
  // Mode 48h makes the channel read from memory, the opposite direction to the captures' 44h.
  rig::programDma(*m, 1, buffer, 256, 0x48);
  for (uint8_t b : {0x41, 0x18, 0x00, 0xC0, 0x00, 0xFF, 0x00}) rig::dspWrite(*m, 0x220, b);
  m->clock().advance(pc::ticksFromSeconds(1));
  ASSERT_EQ(speaker->got.size(), 256u);
  // Unsigned 8-bit: 128 is silence, and the ramp rises through it.
  EXPECT_EQ(speaker->got[128], 0);
  EXPECT_LT(speaker->got[0], 0);
  EXPECT_GT(speaker->got[255], 0);
  for (size_t i = 1; i < 256; ++i) EXPECT_GT(speaker->got[i], speaker->got[i - 1]);
  // The master volume at its lowest step quietens the DAC by 62 dB.
  rig::mixerWrite(*m, 0x220, 0x30, 0);
  rig::mixerWrite(*m, 0x220, 0x31, 0);
  // The first run used up the single-cycle count, so the channel is programmed anew. The output
  // rate set by 41h still holds and is not sent again.
  rig::programDma(*m, 1, buffer, 256, 0x48);
  for (uint8_t b : {0xC0, 0x00, 0xFF, 0x00}) rig::dspWrite(*m, 0x220, b);
  m->clock().advance(pc::ticksFromSeconds(1));
  ASSERT_EQ(speaker->got.size(), 512u);
  // Index 256 is the second run's first sample, made from the same byte as index 0. A factor of 20
  // is 26 dB, which leaves a wide margin.
  EXPECT_LT(std::abs(speaker->got[256]), std::abs(speaker->got[0]) / 20);
}

// The unknown byte must not swallow what follows: E1h has to be taken as a command and not as a
// parameter of 99h.
TEST_F(Card, AnUnknownCommandIsIgnoredAndTheNextOneWorks) {
  build();
  ASSERT_EQ(rig::dspReset(*m, 0x220), 0xAA);
  testing::internal::CaptureStderr();
  rig::dspWrite(*m, 0x220, 0x99);
  rig::dspWrite(*m, 0x220, 0x99);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("99h"), std::string::npos);
  // The first and last occurrence coincide, so the two writes produced a single message.
  EXPECT_EQ(err.find("99h"), err.rfind("99h")) << "reported once";
  rig::dspWrite(*m, 0x220, 0xE1);
  EXPECT_EQ(rig::dspRead(*m, 0x220), 4);
}

}  // namespace
