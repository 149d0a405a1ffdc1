// The captures and transfers with their handlers, and the mixer settings,
// against the card, DMA and interrupt controller models.
#include "soundcard/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/slope_bits.h"
#include "pc/dma.h"
#include "pc/keyboard_bios.h"
#include "soundcard/mixer.h"
#include "soundcard/startup_sound.h"
#include "soundcard/timing.h"
#include "tests/soundcard/driver_rig.h"

namespace driver {
namespace {

// Runs the driver's captures, single transfers, buffer layout and mixer code on a modelled
// machine, then compares the DMA, DSP, interrupt controller and mixer state with fixed numbers.
// Each test builds the machine first, and those that start the card or set its mixer run detection
// before that, because the interrupt and DMA channel come from it. The tape delivers sample i as
// tapeSample(i), so a test can tell exactly which stretch of input reached a buffer. The parameter
// structs pair an input with the register values expected from it.
struct ChannelCase {
  std::optional<uint8_t> dma16;  // the card's 16-bit channel, or none
  uint8_t channel;               // the channel the captures use
  uint16_t blockCount;           // DMA count register for the block capture
  uint16_t monitorCount;         // and for the monitor capture
};

class CaptureChannelTest : public DriverTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(CaptureChannelTest, CapturesProgramTheChannelAndTheSameDspCommands) {
  pc::MachineConfig config;
  config.dma16 = GetParam().dma16;
  build(config);
  detect();
  const uint8_t ch = GetParam().channel;
  // Channels 4 and up belong to the 16-bit controller, which counts and addresses in words.
  const bool wide = ch >= 4;

  startBlockCapture(p());
  const pc::DmaChannel& block = m().dma().channel(ch);
  EXPECT_EQ(block.baseCount, GetParam().blockCount);
  // The low two mode bits only select the channel. The rest, 0x54, is single mode, auto-init,
  // writing to memory.
  EXPECT_EQ(block.mode & ~3, 0x54);
  EXPECT_FALSE(block.masked);
  const uint32_t buffer = p().sound.captureBuffer;
  // A wide channel takes the word address, so the byte address is halved before it is cut to 16
  // bits; the page still comes from the byte address.
  EXPECT_EQ(block.baseAddress, static_cast<uint16_t>(wide ? buffer / 2 : buffer));
  EXPECT_EQ(block.page, static_cast<uint8_t>(buffer >> 16));
  const pc::DspTransfer& t = m().soundBlaster().dsp().transfer;
  EXPECT_TRUE(t.active && t.input && t.sixteenBit && t.autoInit && t.signedSamples);
  // 256 samples are half of the 512-sample buffer, so the card interrupts at each half while DMA
  // wraps only at the end.
  EXPECT_EQ(t.blockSamples, 256u);
  EXPECT_EQ(t.rate, 6144u);
  EXPECT_EQ(m().vector(p().hw.irqVector), p().sound.blockCode);
  EXPECT_EQ(m().pic().master().imr & (1u << 5), 0u);

  stopSoundCard(p());
  startMonitorCapture(p());
  EXPECT_EQ(m().dma().channel(ch).baseCount, GetParam().monitorCount);
  EXPECT_EQ(m().soundBlaster().dsp().transfer.blockSamples, 234u);
  EXPECT_EQ(m().vector(p().hw.irqVector), p().sound.monitorCode);
}

// The count register holds one less than the units moved. The 1,024-byte block buffer is 512 words
// (511) or 1,024 bytes (1023); the 936-byte monitor buffer is 468 words (467) or 936 bytes (935).
INSTANTIATE_TEST_SUITE_P(Channels, CaptureChannelTest,
                         ::testing::Values(ChannelCase{5, 5, 511, 467},
                                           ChannelCase{std::nullopt, 1, 1023, 935}));

struct TransferCase {
  TransferDirection direction;
  uint32_t offset;  // bytes into the TransferBuffer
  uint16_t words;
  uint8_t dmaMode;
  bool input;
};

class PatternTransferTest : public DriverTest,
                            public ::testing::WithParamInterface<TransferCase> {};

TEST_P(PatternTransferTest, OneTransferThatEndsByItself) {
  build();
  detect();
  applyMixerSettings(p());  // the default settings pass the tape through unchanged
  startPatternTransfer(p(), GetParam().direction);
  const pc::DmaChannel& c = m().dma().channel(5);
  EXPECT_EQ(c.baseCount, GetParam().words - 1);
  EXPECT_EQ(c.baseAddress,
            static_cast<uint16_t>((p().sound.transferBuffer + GetParam().offset) / 2));
  // 0x44 writes to memory and 0x48 reads from it. Neither has the auto-init bit 0x10, so the
  // channel stops at the end of its count.
  EXPECT_EQ(c.mode & ~3, GetParam().dmaMode);
  const pc::DspTransfer& t = m().soundBlaster().dsp().transfer;
  EXPECT_EQ(t.input, GetParam().input);
  EXPECT_FALSE(t.autoInit);
  EXPECT_EQ(t.blockSamples, GetParam().words);

  ASSERT_TRUE(idleUntil([&] { return p().sound.transferDone == 1; }));
  EXPECT_TRUE(m().dma().channel(5).masked);
  // The line stays open after a single transfer.
  EXPECT_EQ(m().pic().master().imr & (1u << 5), 0u);
  // Only a recording changes the buffer, so there is nothing to compare after playing.
  if (GetParam().input) {
    // The whole 18,560 samples come from the tape, the first 128 included.
    const int16_t* samples = transferBuffer(p());
    for (uint32_t i : {0u, 127u, 128u, 18559u}) EXPECT_EQ(samples[i], tapeSample(i)) << i;
  }
}

// Playing skips the first 256 bytes, which are 128 samples, and so moves 18,560 - 128 = 18,432
// words.
INSTANTIATE_TEST_SUITE_P(
    Directions, PatternTransferTest,
    ::testing::Values(TransferCase{TransferDirection::Record, 0, 18560, 0x44, true},
                      TransferCase{TransferDirection::Play, 256, 18432, 0x48, false}));

TEST_F(DriverTest, StartupSoundRunsOnTheEightBitChannelAndItsEndMasksTheWideOne) {
  build();
  detect();
  // Port 0xD4 is the wide controller's single-mask register: the low bits pick its channel 1,
  // which is channel 5 overall, and a clear bit 2 unmasks it.
  m().out8(0xD4, 1);  // the 16-bit channel open, as a run would leave it
  ASSERT_FALSE(m().dma().channel(5).masked);
  playStartupSound(p());
  const pc::DmaChannel& c = m().dma().channel(1);
  EXPECT_EQ(c.baseCount, 36863);
  EXPECT_EQ(c.mode & 0xFC, 0x48);
  // The 8-bit channel addresses bytes, so the address is not halved here and the count is 36,864 -
  // 1.
  EXPECT_EQ(c.baseAddress, static_cast<uint16_t>(p().sound.startupSound));
  const pc::DspTransfer& t = m().soundBlaster().dsp().transfer;
  EXPECT_FALSE(t.sixteenBit || t.signedSamples || t.input);
  EXPECT_EQ(t.blockSamples, 36864u);
  ASSERT_TRUE(idleUntil([&] { return p().sound.transferDone == 1; }));
  // The sound ran on channel 1, so reaching the end of its count could not mask channel 5; driver
  // code has to do it.
  EXPECT_TRUE(m().dma().channel(5).masked);
}

TEST_F(DriverTest, StartupSoundIsAQuietEndedChime) {
  build();
  const uint8_t* s = startupSound(p());
  uint8_t low = 255, high = 0;
  for (uint32_t i = 0; i < kStartupSoundSamples; ++i) {
    low = std::min(low, s[i]);
    high = std::max(high, s[i]);
  }
  // The samples are unsigned around a rest level of 128, so both limits ask for a swing of more
  // than 48.
  EXPECT_LT(low, 80);  // audible
  EXPECT_GT(high, 176);
  EXPECT_NEAR(s[kStartupSoundSamples - 1], 128, 1);  // ends at rest, so a repeat does not click
}

// The samples come from a table made at build time: they are exactly what
// the sound's own code makes at run time.
TEST_F(DriverTest, StartupSoundIsWhatItsCodeMakes) {
  build();
  std::vector<uint8_t> made(kStartupSoundSamples);
  makeStartupSound(made.data());
  const uint8_t* s = startupSound(p());
  EXPECT_TRUE(std::equal(made.begin(), made.end(), s));
}

TEST_F(DriverTest, BuffersStayInsideOneDmaPage) {
  build();
  const SoundState& s = p().sound;
  const std::pair<uint32_t, uint32_t> buffers[] = {{s.captureBuffer, 1024},
                                                   {s.monitorBuffer, 936},
                                                   {s.transferBuffer, kTransferBytes},
                                                   {s.startupSound, kStartupSoundSamples}};
  for (auto [at, size] : buffers) {
    // The DMA address counter does not carry into the page register, so the first and last byte
    // must share a page. The -1 matters: 1,024 bytes at 0x1FC00 end at 0x1FFFF, still inside,
    // though the next byte is in page 2.
    EXPECT_EQ(at >> 16, (at + size - 1) >> 16) << std::hex << at;
  }
  // The ring and the transfer buffer are the same memory, so a block capture overwrites what a
  // transfer left there.
  EXPECT_EQ(s.sampleRing, s.transferBuffer);
}

TEST_F(DriverTest, IrqTenUsesTheSlaveMaskAndBothEndsOfInterrupt) {
  pc::MachineConfig config;
  config.irq = 10;
  build(config);
  detect();
  // The slave's vectors start at 0x70 for IRQ 8, so IRQ 10 is 0x72, and its mask is bit 2 of the
  // slave, 0x04.
  ASSERT_EQ(p().hw.irqVector, 0x72);
  // Placed after detection, so the log holds none of detection's own writes.
  spyOnPics();
  const uint8_t masterBefore = m().pic().master().imr;
  startBlockCapture(p());
  EXPECT_EQ(m().pic().slave().imr & 0x04, 0);
  EXPECT_EQ(m().pic().master().imr, masterBefore);
  ASSERT_TRUE(waitForBlock(p()));
  // The handler's end of interrupt: the master first, then the slave.
  std::vector<std::pair<uint16_t, uint8_t>> eois;
  for (auto w : picWrites_) {
    // Keeps only command port writes of 0x20, the non-specific end of interrupt; mask writes go to
    // 0x21 and 0xA1.
    if ((w.first == 0x20 || w.first == 0xA0) && w.second == 0x20) eois.push_back(w);
  }
  ASSERT_EQ(eois.size(), 2u);
  EXPECT_EQ(eois[0].first, 0x20);
  EXPECT_EQ(eois[1].first, 0xA0);

  stopSoundCard(p());
  EXPECT_EQ(m().pic().slave().imr & 0x04, 0x04);
}

TEST_F(DriverTest, RingHoldsTheLastSeventyTwoBlocksOldestAtTheWritePosition) {
  build();
  detect();
  // What the handler must leave: the filter and encoder run over every block
  // in order, the newest block's bits from the highest word down.
  FilterState filter;
  EncoderState encoder;
  std::array<uint16_t, 16> expectedBits{};
  std::array<int16_t, 256> block{};
  // The filter and encoder states carry over from block to block, while each pass reuses the same
  // 16 words, so the comparison at the end is with the bits of the hundredth block.
  for (uint64_t b = 0; b < 100; ++b) {
    for (size_t i = 0; i < 256; ++i) block[i] = tapeSample(b * 256 + i);
    lowPassFilter(filter, block.data(), 256);
    encodeSlopeBits(encoder, block.data(), 16, expectedBits.data() + 15);
  }

  applyMixerSettings(p());
  startBlockCapture(p());
  for (int b = 0; b < 100; ++b) {
    ASSERT_TRUE(waitForBlock(p())) << b;
    // The counter moves once per half, so if two halves passed during one wait it would be ahead
    // of b + 1.
    ASSERT_EQ(p().sound.halfCounter, static_cast<uint8_t>(b + 1)) << "a block was missed";
    // After 72 blocks of 512 bytes the ring is full and the write position has wrapped to 0.
    if (b == 71) {
      EXPECT_EQ(p().sound.ringWritePos, 0);
    }
  }
  // Stops the input before the ring is read, so no later block moves the position or replaces
  // samples.
  pauseSoundCard(p());

  // 100 blocks less one full turn of 72 leaves 28, each 512 bytes long.
  EXPECT_EQ(p().sound.ringWritePos, 28 * 512);
  const int16_t* ring = sampleRing(p());
  // The position counts bytes and the ring is indexed by samples: 14,336 bytes become sample
  // 7,168, the oldest one.
  const size_t start = p().sound.ringWritePos / 2;
  // The ring must match the tape unfiltered, although the bits checked below come from filtered
  // samples; filtering in place in the ring would fail here.
  for (size_t i = 0; i < kRingSamples; ++i) {
    // Blocks 29..100 of the run, counted from 1: tape samples 28*256 onward.
    ASSERT_EQ(ring[(start + i) % kRingSamples], tapeSample(28 * 256 + i)) << i;
  }
  for (size_t w = 0; w < 16; ++w) EXPECT_EQ(p().engine.newestBits()[w], expectedBits[w]) << w;
}

TEST_F(DriverTest, MonitorShowsAFullDisplayOnlyAfterTheSecondHalfWithTheWaitingKey) {
  build();
  detect();
  applyMixerSettings(p());
  startMonitorCapture(p());
  ASSERT_TRUE(idleUntil([&] { return p().sound.halfCounter == 1; }));
  EXPECT_EQ(p().sound.blockReady, 0);
  // Pressed between the two halves, so the key can only be picked up with the second one.
  m().keyboard().pressKey(0x1E61);  // 'a'
  ASSERT_TRUE(idleUntil([&] { return p().sound.halfCounter == 2; }));
  EXPECT_EQ(p().sound.blockReady, 1);
  EXPECT_EQ(p().ui.pendingKey, 0x1E61);
  EXPECT_TRUE(m().keyboard().keyWaiting().has_value());  // only peeked
  for (size_t i = 0; i < kScopeSamples; ++i) ASSERT_EQ(scopeBuffer(p())[i], tapeSample(i)) << i;
  stopSoundCard(p());
  EXPECT_FALSE(m().soundBlaster().dsp().transfer.active);
  EXPECT_TRUE(m().dma().channel(5).masked);
  EXPECT_NE(m().pic().master().imr & (1u << 5), 0u);
}

TEST_F(DriverTest, PauseStopsTheTransferWithoutAReset) {
  build();
  detect();
  startBlockCapture(p());
  ASSERT_TRUE(waitForBlock(p()));
  pauseSoundCard(p());
  const pc::DspTransfer& t = m().soundBlaster().dsp().transfer;
  // The transfer stays active but paused, unlike after stopSoundCard, which leaves it inactive.
  EXPECT_TRUE(t.active);
  EXPECT_TRUE(t.paused);
  EXPECT_TRUE(m().dma().channel(5).masked);
  EXPECT_NE(m().pic().master().imr & (1u << 5), 0u);
}

struct MixerCase {
  SignalSource source;
  uint8_t volume;
  uint8_t switches;
  uint8_t level;
};

class MixerTest : public DriverTest, public ::testing::WithParamInterface<MixerCase> {};

TEST_P(MixerTest, WritesTheWholeTableInOrderAfterAReset) {
  build();
  detect();
  // The spy goes in after detection, so its log holds only what applyMixerSettings writes.
  CardSpy& spy = spyOnCard(0x220);
  p().settings.source = GetParam().source;
  p().settings.volume = GetParam().volume;
  applyMixerSettings(p());
  const uint8_t s = GetParam().switches, v = GetParam().level;
  // Writing register 0x00 resets the mixer, so it has to come first or it would undo the settings
  // after it.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {
      {0x00, s}, {0x3C, s},    {0x3D, s},    {0x3E, s},    {0x36, v},    {0x37, v},
      {0x38, v}, {0x39, v},    {0x3A, v},    {0x30, 0xE0}, {0x31, 0xE0}, {0x34, 0},
      {0x35, 0}, {0x3F, 0xC0}, {0x40, 0xC0}, {0x41, 0xC0}, {0x42, 0xC0}, {0x43, 0}};
  EXPECT_EQ(spy.mixerWrites(), expected);
  EXPECT_EQ(m().soundBlaster().mixerRegister(0x3D), s);
  EXPECT_EQ(m().soundBlaster().mixerRegister(0x3A), v);
}

// The level is the volume times 8, as the register keeps it in its top five bits: 22 gives 0xB0
// and 31 gives 0xF8. A volume of 63 is held at 31. The stereo sources set two switch bits, the
// microphone one.
INSTANTIATE_TEST_SUITE_P(SourcesAndVolumes, MixerTest,
                         ::testing::Values(MixerCase{SignalSource::LineIn, 22, 0x18, 0xB0},
                                           MixerCase{SignalSource::CD, 0, 0x06, 0x00},
                                           MixerCase{SignalSource::Mic, 31, 0x01, 0xF8},
                                           MixerCase{SignalSource::LineIn, 63, 0x18, 0xF8}));

TEST_F(DriverTest, RestoreMixerPutsBackTheStartUpRegistersButNeverTheSetup) {
  build();
  detect();
  // Values planted before the snapshot, so a restore that merely reset the mixer would not bring
  // back 0x15 here.
  mixerWrite(p(), 0x3C, 0x15);
  mixerWrite(p(), 0x32, 0x48);
  // 0x04 to 0x46 inclusive is 67 registers, stored from index 0 by subtracting 4.
  std::array<uint8_t, 67> atStart{};
  for (uint8_t r = 0x04; r <= 0x46; ++r) atStart[r - 4] = m().soundBlaster().mixerRegister(r);
  CardSpy& spy = spyOnCard(0x220);
  saveMixer(p());
  p().settings.source = SignalSource::Mic;
  applyMixerSettings(p());
  ASSERT_NE(m().soundBlaster().mixerRegister(0x3C), 0x15);
  restoreMixer(p());
  for (uint8_t r = 0x04; r <= 0x46; ++r) {
    EXPECT_EQ(m().soundBlaster().mixerRegister(r), atStart[r - 4]) << std::hex << int(r);
  }
  // The restore writes 0x04..0x46 in ascending order and nothing else.
  const auto writes = spy.mixerWrites();
  ASSERT_GE(writes.size(), 67u);
  // applyMixerSettings has logged its writes before these, so the check counts back from the end
  // of the log.
  for (size_t i = 0; i < 67; ++i) EXPECT_EQ(writes[writes.size() - 67 + i].first, 0x04 + i);
  for (const PortAccess& a : spy.log) {
    // Offset 4 takes the register index for reads and writes alike, so this also covers the reads
    // made by saveMixer. The setup registers, from 0x80 up, select the card's interrupt and DMA
    // channels.
    if (a.offset == 0x04) {
      EXPECT_LT(a.value, 0x80) << "setup registers are left alone";
    }
  }
}

}  // namespace
}  // namespace driver
