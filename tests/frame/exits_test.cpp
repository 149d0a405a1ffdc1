// The exits, called on a program whose start-up has detected the card and
// saved its vector and mixer, while the card is busy: what each leaves.
#include "frame/exits.h"

#include <gtest/gtest.h>

#include "pc/dos.h"
#include "pc/keyboard_bios.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/video_bios.h"
#include "soundcard/capture.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "soundcard/timing.h"
#include "tests/frame/startup_rig.h"

namespace {

// Puts a machine into the middle of a comparison run, calls one exit function directly and
// inspects what it left behind. startRun() records the vector and mixer before the program touches
// them, and the run's mixer afterwards, so that a test can tell which state an exit gave back.
// leave() turns the exception that ends the program into its exit code. The last test skips
// startRun() and checks that an early exit leaves both untouched.
class ExitTest : public StartupRig {
 protected:
  // As start-up leaves things, then a comparison run under way with the
  // precise timer, the run's mixer and keys typed ahead.
  void startRun() {
    build();
    allocateSoundBuffers(p());
    vectorAtStart_ = m().vector(0x0D);
    mixerAtStart_ = mixer();
    // The order matters: each step runs only if the one before succeeded, and the vector number
    // they leave in hw is used just below.
    ASSERT_TRUE(probeCard(p()) && readDspVersion(p()) && readIrqSetup(p()) && readDmaSetup(p()));
    p().hw.mousePresent = 0xFF;
    p().hw.savedVector = m().dos().getVector(p().hw.irqVector);
    // Saved before the run's settings are applied; the other way round, an exit would give back
    // the run's mixer.
    saveMixer(p());
    p().settings.source = SignalSource::Mic;
    applyMixerSettings(p());
    runMixer_ = mixer();
    setPreciseTimer(p());
    startBlockCapture(p());
    // A finished block shows that the card is really transferring before an exit has to stop it.
    ASSERT_TRUE(waitForBlock(p()));
    m().keyboard().pressKey(0x1C0D);
    m().idle();
    ASSERT_TRUE(m().keyboard().keyWaiting().has_value());
    // If the vector had not changed, the later checks that it was restored would pass without any
    // work done.
    ASSERT_NE(m().vector(0x0D), vectorAtStart_);
  }

  template <class Exit>
  uint8_t leave(Exit exit) {
    // An exit ends by throwing, so control comes back here only through the catch.
    try {
      exit();
    } catch (const pc::Terminated& end) {
      return end.code;
    }
    ADD_FAILURE() << "the exit returned";
    return 0xFF;
  }

  void expectCardStopped() {
    EXPECT_FALSE(m().soundBlaster().dsp().transfer.active);
    // A set mask bit blocks its line; bit 5 is the card's.
    EXPECT_NE(m().pic().master().imr & (1u << 5), 0u);
  }

  // One byte for each mixer register from 0x04 to 0x46, which makes 67.
  std::array<uint8_t, 67> runMixer_{};
};

TEST_F(ExitTest, ExitRestoringGivesBackMixerAndVectorAndEmptiesTheKeyboard) {
  startRun();
  EXPECT_EQ(leave([&] { exitRestoring(p(), 0); }), 0);
  EXPECT_EQ(m().vector(0x0D), vectorAtStart_);
  EXPECT_EQ(mixer(), mixerAtStart_);
  EXPECT_FALSE(m().keyboard().keyWaiting().has_value());
  EXPECT_TRUE(m().interruptFlag());
}

TEST_F(ExitTest, UserExitStopsTheCardAndLeavesItsLineInTextMode) {
  startRun();
  EXPECT_EQ(leave([&] { userExit(p()); }), 0);
  expectCardStopped();
  EXPECT_EQ(m().video().mode(), 3);
  EXPECT_EQ(textRow(20), "Exit by User with ERRORLEVEL=0");
  EXPECT_EQ(attribute(20, 0), 0x07);
  // Starting values other than 0, so that the zeros below must come from the cursor call.
  uint8_t row = 9, column = 9;
  m().video().cursor(0, row, column);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(m().vector(0x0D), vectorAtStart_);
  EXPECT_EQ(mixer(), mixerAtStart_);
}

// Unlike the user's exit, this one restores the vector but leaves the mixer as the run had set it.
TEST_F(ExitTest, AutoExitAnswersThePatternAndKeepsTheRunsMixer) {
  startRun();
  EXPECT_EQ(leave([&] { autoExit(p(), 7); }), 7);
  expectCardStopped();
  EXPECT_EQ(m().pit().channel(0).mode, 3);
  EXPECT_EQ(textRow(20), "Coincidence with the Pattern-007");
  EXPECT_EQ(textRow(21), " Auto-Exit with ERRORLEVEL=007");
  // The three digits are highlighted: the text before them is 29 characters long here and 27 on
  // the next row.
  for (int c = 29; c < 32; ++c) EXPECT_EQ(attribute(20, c), 0x0F);
  for (int c = 27; c < 30; ++c) EXPECT_EQ(attribute(21, c), 0x0F);
  EXPECT_EQ(attribute(21, 1), 0x07);
  EXPECT_EQ(m().vector(0x0D), vectorAtStart_);
  EXPECT_EQ(mixer(), runMixer_);
  EXPECT_FALSE(m().keyboard().keyWaiting().has_value());
}

TEST_F(ExitTest, FileErrorStopsCardAndTimerAndWaitsForAKey) {
  startRun();
  m().keyboard().readKey();  // nothing typed ahead: the key comes later
  at(1.0, [this] { m().keyboard().pressKey(0x3920); });
  // Taken with no machine time passing since the key was scheduled one second ahead, so a shorter
  // wait means the exit did not wait for it.
  const uint64_t start = m().clock().now();
  EXPECT_EQ(leave([&] { exitAfterFileError(p()); }), 0);
  EXPECT_GE(m().clock().now() - start, pc::kPitInputHz) << "it waited for the key";
  expectCardStopped();
  EXPECT_EQ(m().pit().channel(0).mode, 3);
  EXPECT_EQ(m().video().mode(), 3);
  EXPECT_EQ(textRow(12), "            *** File I/O Error - Disk full or Write-Protected ! ***");
  EXPECT_EQ(attribute(12, 12), 0x0C);
  EXPECT_EQ(textRow(14), "                                 Press any key");
  EXPECT_EQ(attribute(14, 33), 0x0F);
  EXPECT_EQ(m().vector(0x0D), vectorAtStart_);
  EXPECT_EQ(mixer(), mixerAtStart_);
}

// With no key to come, a quit request must end the wait too, and the mixer is still given back.
TEST_F(ExitTest, FileErrorWaitEndsOnAQuitRequest) {
  startRun();
  m().keyboard().readKey();
  at(1.0, [this] { m().requestQuit(); });
  EXPECT_EQ(leave([&] { exitAfterFileError(p()); }), 0);
  EXPECT_EQ(mixer(), mixerAtStart_);
}

TEST_F(ExitTest, ExitEarlyChangesNeitherVectorNorMixer) {
  build();
  allocateSoundBuffers(p());
  // No card has been probed and nothing saved at this point, so a restoring exit would have no
  // valid state to write back.
  const pc::FarPtr vector = m().vector(0x0D);
  const auto regs = mixer();
  EXPECT_EQ(leave([&] { exitEarly(p(), 0); }), 0);
  EXPECT_EQ(m().vector(0x0D), vector);
  EXPECT_EQ(mixer(), regs);
}

}  // namespace
