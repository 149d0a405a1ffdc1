// Card detection and DSP and mixer access, against the card model.
#include <gtest/gtest.h>

#include <string>

#include "soundcard/dsp.h"
#include "tests/soundcard/driver_rig.h"

namespace driver {
namespace {

// Checks how the driver finds the card and learns its resources: the base port by resetting the
// DSP, then the DSP version, then the interrupt and DMA channels from mixer registers 0x80 and
// 0x81. Each step returns a Detection that tests true on success or carries the message for the
// user, and the results are kept in the program's hw state. A CardSpy mapped over the card's ports
// logs the accesses and can replace register values or DSP answers, which lets one model play a
// misconfigured or silent card. The lower-level DSP and mixer accesses are tested on their own as
// well.
constexpr std::string_view kNotDetected =
    "\r\n*** Failed to reset DSP: Sound Blaster 16 not detected !\r\n";
constexpr std::string_view kNotConfigured =
    "Not Detect - Sound Card was not configured before !\r\n";

struct ProbeCase {
  std::optional<uint16_t> card;
  std::vector<uint16_t> failedBefore;  // the bases reset in vain first
};

class ProbeTest : public DriverTest, public ::testing::WithParamInterface<ProbeCase> {};

// All four candidate bases get a spy, but only the one at the configured base passes accesses on
// to the card. The others read as 0xFF, so the answer 0xAA never comes from them. With the card at
// 0x260, the bases 0x220 and 0x240 see two reset writes each and 0x280 none, since the search ends
// at the first success.
TEST_P(ProbeTest, TriesTheBasesInOrderAndKeepsTheFirstThatResets) {
  pc::MachineConfig config;
  config.sbBase = GetParam().card;
  build(config);
  std::map<uint16_t, CardSpy*> spies;
  for (uint16_t base : {0x220, 0x240, 0x260, 0x280}) {
    // An empty optional compares unequal to every base, so without a card no spy has one behind
    // it.
    spies[base] = &spyOnCard(base, GetParam().card == base);
  }

  const Detection found = probeCard(p());

  for (uint16_t base : {0x220, 0x240, 0x260, 0x280}) {
    const auto& failed = GetParam().failedBefore;
    const bool tried =
        std::find(failed.begin(), failed.end(), base) != failed.end() || GetParam().card == base;
    // A reset is 1 then 0 at offset 6, and every base tried is reset fully.
    EXPECT_EQ(spies[base]->writesTo(0x06), tried ? 2u : 0u) << std::hex << base;
  }
  if (GetParam().card) {
    EXPECT_TRUE(found);
    EXPECT_EQ(p().hw.basePort, *GetParam().card);
  } else {
    EXPECT_FALSE(found);
    EXPECT_EQ(found.failureText(), kNotDetected);
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, ProbeTest,
                         ::testing::Values(ProbeCase{0x220, {}}, ProbeCase{0x260, {0x220, 0x240}},
                                           ProbeCase{0x280, {0x220, 0x240, 0x260}},
                                           ProbeCase{std::nullopt, {0x220, 0x240, 0x260, 0x280}}));

TEST_F(DriverTest, ResetIsJudgedAfterTheResetLineIsReleased) {
  build();
  CardSpy& spy = spyOnCard(0x220);
  ASSERT_EQ(dspReset(p()), 0xAA);
  // 1 then 0 to the reset port, and only then the read status polls.
  std::vector<size_t> resetWrites;
  // Keeps positions in the log rather than values, so that the order against later reads can be
  // checked.
  for (size_t i = 0; i < spy.log.size(); ++i) {
    if (spy.log[i].write && spy.log[i].offset == 0x06) resetWrites.push_back(i);
  }
  ASSERT_EQ(resetWrites.size(), 2u);
  EXPECT_EQ(spy.log[resetWrites[0]].value, 1);
  EXPECT_EQ(spy.log[resetWrites[1]].value, 0);
  // The last access is the read of the data port that brought 0xAA; nothing is read after the
  // answer.
  EXPECT_EQ(spy.log.back().offset, 0x0A);
  EXPECT_GT(spy.log.size(), resetWrites[1] + 1);
}

// While fed bytes remain, the spy reports data ready and hands them out one by one; after that the
// card's own answer comes through. The reset therefore has to keep reading past three wrong bytes,
// 0xFF among them.
TEST_F(DriverTest, ResetAcceptsOtherBytesBeforeTheAnswer) {
  build();
  CardSpy& spy = spyOnCard(0x220);
  spy.fedBytes = {0x00, 0x55, 0xFF};
  EXPECT_EQ(dspReset(p()), 0xAA);
}

TEST_F(DriverTest, SilentDspIsACardThatIsNotThere) {
  build();
  CardSpy& spy = spyOnCard(0x220);
  // Bit 7 set at offset 0x0C means the DSP cannot take a byte yet, so the version command is never
  // accepted.
  spy.writeAlwaysBusy = true;
  const Detection version = readDspVersion(p());
  EXPECT_FALSE(version);
  EXPECT_EQ(version.failureText(), kNotDetected);
  // A write that never gets through is dropped instead of hanging.
  const size_t before = spy.writesTo(0x0C);
  dspWrite(p(), 0xE1);
  EXPECT_EQ(spy.writesTo(0x0C), before);
}

// The reset has already consumed 0xAA and no command was sent, so no byte is waiting and the read
// has to run out.
TEST_F(DriverTest, ReadWithoutAnswerGivesUpWithFF) {
  build();
  ASSERT_EQ(dspReset(p()), 0xAA);
  EXPECT_EQ(dspRead(p()), 0xFF);
}

TEST_F(DriverTest, DspVersionFourIsAccepted) {
  build();
  ASSERT_TRUE(probeCard(p()));
  ASSERT_TRUE(readDspVersion(p()));
  EXPECT_EQ(p().hw.dspMajor, 4);
  EXPECT_EQ(p().hw.dspMinor, 5);
}

// An early DSP answers a reset just as well, so probing succeeds and only the version step turns
// the card away.
TEST_F(DriverTest, EarlyDspIsRefusedWithItsVersion) {
  pc::MachineConfig config;
  config.dspMajor = 3;
  config.dspMinor = 2;
  build(config);
  ASSERT_TRUE(probeCard(p()));
  const Detection version = readDspVersion(p());
  EXPECT_FALSE(version);
  EXPECT_EQ(version.failureText(),
            "\r\n*** Sorry, you have early Sound Blaster card (DSP version 3. 2)\r\n"
            "*** Sound Blaster 16 compatible card must have DSP version 4.XX !");
}

TEST(DspVersionText, MinorRightAlignedInTwoColumns) {
  const std::pair<std::pair<uint8_t, uint8_t>, std::string_view> cases[] = {
      {{4, 5}, "4. 5"}, {{4, 13}, "4.13"}, {{3, 2}, "3. 2"}, {{4, 0}, "4. 0"}};
  for (const auto& [version, text] : cases) {
    char out[8];
    const uint8_t n = formatDspVersion(version.first, version.second, out);
    // The view is built from the returned length, so the text need not end in a zero byte.
    EXPECT_EQ(std::string_view(out, n), text);
  }
}

struct IrqCase {
  uint8_t setup;
  uint16_t irq;  // 0: refused
  uint8_t vector;
};

class IrqSetupTest : public DriverTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(IrqSetupTest, OnlyTheLowFourBitsCountAndExactlyOneLine) {
  build();
  // The spy answers reads of this index itself, in place of the card's register.
  spyOnCard(0x220).mixerOverrides[0x80] = GetParam().setup;
  const Detection result = readIrqSetup(p());
  if (GetParam().irq == 0) {
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failureText(), kNotConfigured);
  } else {
    ASSERT_TRUE(result);
    EXPECT_EQ(p().hw.irq, GetParam().irq);
    EXPECT_EQ(p().hw.irqVector, GetParam().vector);
  }
}

INSTANTIATE_TEST_SUITE_P(Register80, IrqSetupTest,
                         ::testing::Values(IrqCase{0x22, 5, 0x0D}, IrqCase{0x02, 5, 0x0D},
                                           IrqCase{0x08, 10, 0x72}, IrqCase{0x04, 7, 0x0F},
                                           IrqCase{0x01, 2, 0x0A}, IrqCase{0x06, 0, 0},
                                           IrqCase{0x00, 0, 0}, IrqCase{0xF0, 0, 0}));

struct DmaCase {
  uint8_t setup;
  bool accepted;
  uint16_t dma8, dma16;
};

class DmaSetupTest : public DriverTest, public ::testing::WithParamInterface<DmaCase> {};

// Exactly one valid 8-bit channel must be set in the low half, or the setup is refused. The high
// half is more lenient: with no 16-bit channel or more than one, dma16 takes the 8-bit channel's
// number.
TEST_P(DmaSetupTest, EightBitChannelMustBeOneAndSixteenBitFallsBack) {
  build();
  spyOnCard(0x220).mixerOverrides[0x81] = GetParam().setup;
  const Detection result = readDmaSetup(p());
  EXPECT_EQ(bool(result), GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(p().hw.dma8, GetParam().dma8);
    EXPECT_EQ(p().hw.dma16, GetParam().dma16);
  } else {
    EXPECT_EQ(result.failureText(), kNotConfigured);
  }
}

// The low bits 0, 1 and 3 give channels 0, 1 and 3, and bits 5 to 7 give channels 5 to 7. 0x62 has
// both 5 and 6 set, so it falls back to 1; 0x24 is refused because bit 2 is no valid choice.
INSTANTIATE_TEST_SUITE_P(Register81, DmaSetupTest,
                         ::testing::Values(DmaCase{0x22, true, 1, 5}, DmaCase{0x02, true, 1, 1},
                                           DmaCase{0x03, false, 0, 0}, DmaCase{0x41, true, 0, 6},
                                           DmaCase{0x88, true, 3, 7}, DmaCase{0x62, true, 1, 1},
                                           DmaCase{0x24, false, 0, 0}, DmaCase{0x20, false, 0, 0}));

// The mixer is reached by writing an index and then using the data port. A handler that selected
// another register between the two would send the data to the wrong place.
TEST_F(DriverTest, MixerAccessKeepsInterruptsOffBetweenIndexAndData) {
  build();
  CardSpy& spy = spyOnCard(0x220);
  mixerWrite(p(), 0x3C, 0x12);
  EXPECT_EQ(mixerRead(p(), 0x3C), 0x12);
  EXPECT_EQ(m().soundBlaster().mixerRegister(0x3C), 0x12);
  size_t indexAndData = 0;
  for (const PortAccess& a : spy.log) {
    if (a.offset == 0x04 || a.offset == 0x05) {
      EXPECT_FALSE(a.interruptsEnabled);
      ++indexAndData;
    }
  }
  // Two accesses for the write and two for the read; the count also shows that the loop did check
  // something.
  EXPECT_EQ(indexAndData, 4u);
  EXPECT_TRUE(m().interruptFlag());
}

// 0x20 sets only bit 5 and 0xDF sets every bit but that one, so no other bit can influence the
// result. The answer is 0 or 1, not the masked byte.
TEST_F(DriverTest, VdsFlagIsBitFiveOfTheBiosByte) {
  pc::MachineConfig config;
  config.vds = false;
  build(config);
  EXPECT_EQ(readVdsFlag(p()), 0);
  m().write8({0x40, 0x7B}, 0x20);
  EXPECT_EQ(readVdsFlag(p()), 1);
  m().write8({0x40, 0x7B}, 0xDF);
  EXPECT_EQ(readVdsFlag(p()), 0);
}

}  // namespace
}  // namespace driver
