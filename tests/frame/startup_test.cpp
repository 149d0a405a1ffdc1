// The start-up sequence end to end: banner, usage text, the hardware
// report on every kind of machine, and what its exits leave behind.
#include "frame/startup.h"

#include <gtest/gtest.h>

#include <map>

#include "pc/config.h"
#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "tests/frame/startup_rig.h"
#include "version.h"

namespace {

// Screen row to expected text, as textRow() gives it with trailing blanks dropped. The empty rows
// 15 to 17 matter too: they prove that no VDS warning was printed. Rows missing from the map are
// not checked.
const std::map<int, std::string> kDefaultReport = {
    {6, " Detect:         Mouse = Present"},
    {7, "           MMX support = Present"},
    {8, "      Sound Blaster 16 = Present"},
    {9, "           DSP version = 4. 5"},
    {10, "          Base Address = 220h"},
    {11, "                   IRQ = 5"},
    {12, "             DMA 8-bit = 1"},
    {13, "            DMA 16-bit = 5"},
    {14, "  Virtual DMA Services = Present"},
    {15, ""},
    {16, ""},
    {17, ""},
    {24, "               After hearing the voise Press any key, please"},
};

TEST_F(StartupRig, RefusedOptionLeavesBannerAndUsageText) {
  build();
  EXPECT_EQ(run(" /x"), 0);
  EXPECT_EQ(textRow(1), "                     Echovane  v" EV_VERSION);
  EXPECT_EQ(textRow(3), "                 Sound Blaster 16 compatibility is requested !");
  // Columns 21 to 28 hold the name and 29 and 30 the two blanks after it; the version from column
  // 31 on is back in normal grey.
  for (int c = 21; c < 31; ++c) EXPECT_EQ(attribute(1, c), 0x0F) << c;  // the name, bright
  for (int c = 31; c < 35; ++c) EXPECT_EQ(attribute(1, c), 0x07) << c;
  // These 15 lines must fill rows 5 to 19 without a gap, so row 20 is the first that has to be
  // blank again.
  const std::vector<std::string> usage = {
      "Valid command line options are:",
      "",
      "  /sL     - signal source: Line-In",
      "  /sC     - signal source: CD",
      "  /sM     - signal source: Microphone",
      "",
      "  /vXX    - input signal volume  XX=[0..31]",
      "  /tXX    - comparison threshold XX=[0..54]",
      "  /pX,X,. - numbers of patterns   X=[1.255]",
      "  /i      - comparison immediately",
      "  /c      - recording check files",
      "  /a      - auto-exit mode",
      "  /g      - without scrolling the diagrams",
      "",
      "Default options are:  /sL  /v22  /t31  /p1,2,3,4,5,6,7,8,9,10,11,12"};
  for (size_t i = 0; i < usage.size(); ++i) EXPECT_EQ(textRow(5 + static_cast<int>(i)), usage[i]);
  EXPECT_EQ(textRow(20), "");
  // Nothing of the card was touched before the usage text.
  EXPECT_EQ(m().vector(cardVector()), vectorAtStart_);
  // build() planted 0x15 in register 0x3C, so the comparison covers a value that the test itself
  // chose.
  EXPECT_EQ(mixer(), mixerAtStart_);
}

// The quit at 3.0 s falls into the first playing, when the program's own handler and a running
// transfer are in place. Leaving must therefore undo real changes, not merely find nothing to
// undo.
TEST_F(StartupRig, DefaultMachineReportAndAQuitDuringTheSoundRestoreVectorAndMixer) {
  build();
  // A quit while the start-up sound plays (it starts about 2 s in).
  at(3.0, [this] { m().requestQuit(); });
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(m().video().mode(), 3);
  for (const auto& [row, text] : kDefaultReport) EXPECT_EQ(textRow(row), text) << row;
  EXPECT_EQ(attribute(24, 15), 0x0F);
  EXPECT_GT(speaker_->samples, 0u) << "the sound had begun, through the program's handler";
  EXPECT_EQ(p().hw.savedVector, vectorAtStart_);
  EXPECT_EQ(m().vector(cardVector()), vectorAtStart_);
  EXPECT_EQ(mixer(), mixerAtStart_);
  EXPECT_FALSE(m().soundBlaster().dsp().transfer.active);
}

// One machine and the rows that tell it apart. An empty text demands a blank row: after a card
// failure it shows that the report stopped there. With hdma=none the 16-bit row repeats the 8-bit
// channel, 1.
struct MachineCase {
  const char* name;
  const char* machine;  // --machine=
  std::map<int, std::string> rows;
  bool restores;  // the start-up got as far as saving vector and mixer
};

// The list is built on first use, so the suite's range and the test bodies read the same complete
// list whatever the order of static initialisation. The reference stays valid for the whole run.
const std::vector<MachineCase>& machineCases() {
  static const std::vector<MachineCase> cases = {
      {"NoCard",
       "sb=none",
       {{7, "           MMX support = Present"},
        {8, "*** Failed to reset DSP: Sound Blaster 16 not detected !"},
        {9, ""}},
       false},
      {"EarlyDsp",
       "dsp=3.02",
       {{8, "*** Sorry, you have early Sound Blaster card (DSP version 3. 2)"},
        {9, "*** Sound Blaster 16 compatible card must have DSP version 4.XX !"},
        {10, ""}},
       false},
      {"NoIrq",
       "irq=none",
       {{10, "          Base Address = 220h"},
        {11, "                   IRQ = Not Detect - Sound Card was not configured before !"},
        {12, ""}},
       false},
      {"NoDma",
       "dma=none",
       {{11, "                   IRQ = 5"},
        {12, "             DMA 8-bit = Not Detect - Sound Card was not configured before !"},
        {13, ""}},
       false},
      {"HighCardNoWideChannel",
       "sb=280,irq=10,hdma=none",
       {{10, "          Base Address = 280h"},
        {11, "                   IRQ = 10"},
        {12, "             DMA 8-bit = 1"},
        {13, "            DMA 16-bit = 1"},
        {14, "  Virtual DMA Services = Present"}},
       true},
      {"NoVds",
       "vds=0",
       {{14, "  Virtual DMA Services = Not Present"},
        {15, " WARNING: It is nesesary to include these strings in CONFIG.SYS file:"},
        {16, "                     DEVICE=C:\\path\\HIMEM.SYS"},
        {17, "                     DEVICE=C:\\path\\EMM386.EXE D=48 NOEMS"}},
       true},
      {"NoMouse", "mouse=0", {{6, " Detect:         Mouse = Not Present"}}, true},
      {"NoMmx", "mmx=0", {{7, "           MMX support = Not Present"}}, true},
  };
  return cases;
}

// The parameter is an index into machineCases(), not the case itself.
class MachineReportTest : public StartupRig, public ::testing::WithParamInterface<size_t> {};

TEST_P(MachineReportTest, ReportShowsWhatTheMachineHas) {
  const MachineCase& c = machineCases()[GetParam()];
  pc::MachineConfig config;
  // An engaged result means that the option was refused; the assertion then stops the test before
  // a wrong machine is built.
  ASSERT_FALSE(pc::parseMachineOption(c.machine, config).has_value());
  build(config);
  at(3.0, [this] { m().requestQuit(); });
  // A missing or unsuitable card also ends with code 0, so only the screen tells the cases apart.
  EXPECT_EQ(run(""), 0);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(textRow(row), text) << row;
  if (!c.restores) {
    // Row 24 is where the key prompt goes, so a blank row shows that start-up never reached the
    // sound.
    EXPECT_EQ(textRow(24), "") << "a card failure ends the report";
  }
  // Either nothing was changed or everything was given back.
  EXPECT_EQ(m().vector(cardVector()), vectorAtStart_);
  EXPECT_EQ(mixer(), mixerAtStart_);
}

// The range excludes its end, giving one test for each index. The case's name becomes part of the
// test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Machines, MachineReportTest,
                         ::testing::Range<size_t>(0, machineCases().size()),
                         [](const auto& instance) {
                           return std::string(machineCases()[instance.param].name);
                         });

TEST_F(StartupRig, WarningWithoutVdsIsRedWithABlinkingWord) {
  pc::MachineConfig config;
  config.vds = false;
  build(config);
  at(3.0, [this] { m().requestQuit(); });
  EXPECT_EQ(run(""), 0);
  // Columns 1 to 8 are the word WARNING with its colon. 0x8C is light red, 0x0C, with the blink
  // bit 0x80.
  for (int c = 1; c < 9; ++c) EXPECT_EQ(attribute(15, c), 0x8C) << c;
  EXPECT_EQ(attribute(15, 9), 0x07);
  // The red run is counted in cells and wraps over the rows: it starts at cell 1210, row 15 column
  // 10, reaches row 16 at i = 70 and ends at cell 1429, row 17 column 69. Column 70 of row 17 must
  // be normal again.
  for (int i = 0; i < 220; ++i) {
    const int cell = 15 * 80 + 10 + i;
    ASSERT_EQ(attribute(cell / 80, cell % 80), 0x0C) << i;
  }
  EXPECT_EQ(attribute(17, 70), 0x07);
}

// Detection may change EFLAGS while it probes, but the whole register must read the same
// afterwards.
TEST_F(StartupRig, MmxDetectionLeavesTheIdFlagAsItWas) {
  build();
  allocateSoundBuffers(p());
  const uint32_t eflags = m().readEflags();
  EXPECT_EQ(detectMmx(p()), 1);
  EXPECT_EQ(m().readEflags(), eflags);
}

}  // namespace

namespace {

// Takes the start-up steps by hand up to the sound, so that tests can call startupSoundLoop()
// alone. The vector and mixer must be saved here, since the quit path restores from them. 0x0D is
// the vector of IRQ 5.
class SoundLoopTest : public StartupRig {
 protected:
  void SetUp() override {
    build();
    allocateSoundBuffers(p());
    ASSERT_TRUE(probeCard(p()) && readDspVersion(p()) && readIrqSetup(p()) && readDmaSetup(p()));
    p().hw.savedVector = m().vector(0x0D);
    saveMixer(p());
    // Taken after the probing, so time spent there does not count; at() in a test body counts from
    // the same moment.
    start_ = m().clock().now();
  }
  double secondsSinceStart() {
    return static_cast<double>(m().clock().now() - start_) / pc::kPitInputHz;
  }
  uint64_t start_ = 0;
};

// 0x1C0D is Enter, scan code 1Ch with character 0Dh. It arrives inside the 2 s pause, and the loop
// must notice it there instead of waiting the pause out.
TEST_F(SoundLoopTest, KeyInTheFirstTwoSecondsEndsItBeforeAnythingPlays) {
  at(1.0, [this] { m().keyboard().pressKey(0x1C0D); });
  startupSoundLoop(p());
  EXPECT_NEAR(secondsSinceStart(), 1.0, 0.1);
  EXPECT_FALSE(m().soundBlaster().dsp().transfer.active);
  EXPECT_EQ(m().vector(0x0D), p().hw.savedVector);
  EXPECT_TRUE(m().keyboard().keyWaiting().has_value()) << "the key is left for later";
}

// The loop returns with the transfer running and the program's handler still installed, so
// whatever follows it must expect the end-of-transfer interrupt.
TEST_F(SoundLoopTest, SoundStillPlayingWhenTheKeyComesIsNotStopped) {
  at(3.0, [this] { m().keyboard().pressKey(0x1C0D); });
  startupSoundLoop(p());
  EXPECT_TRUE(m().soundBlaster().dsp().transfer.active);
  EXPECT_EQ(p().sound.transferDone, 0);
  EXPECT_EQ(m().vector(0x0D), p().sound.transferEndCode);
}

TEST_F(SoundLoopTest, PlaysAgainAfterTheFourSecondPause) {
  // 2 s pause, 6 s sound, 4 s pause, then the second playing from 12 s on.
  at(11.5, [this] {
    // Runs from the clock while the loop is waiting: 11.5 s lies in the pause from 8 to 12 s, with
    // the first playing finished.
    EXPECT_FALSE(m().soundBlaster().dsp().transfer.active);
    EXPECT_EQ(p().sound.transferDone, 1);
  });
  at(12.5, [this] { m().keyboard().pressKey(0x1C0D); });
  startupSoundLoop(p());
  EXPECT_TRUE(m().soundBlaster().dsp().transfer.active);
  // The flag was 1 in the pause, so 0 shows that the second playing cleared it.
  EXPECT_EQ(p().sound.transferDone, 0);
}

TEST_F(SoundLoopTest, QuitRequestSilencesTheCardAndLeavesRestoring) {
  // Changed after saveMixer(), so that the final check for 0x15 passes only if the saved value is
  // written back.
  mixerWrite(p(), 0x3C, 0x00);
  at(3.0, [this] { m().requestQuit(); });
  // Stays 0xFF if the loop returns instead of terminating, which fails the check below. The loop
  // is called directly here, so the test catches the termination that run() would otherwise turn
  // into a code.
  uint8_t code = 0xFF;
  try {
    startupSoundLoop(p());
  } catch (const pc::Terminated& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(m().soundBlaster().dsp().transfer.active);
  EXPECT_EQ(m().vector(0x0D), p().hw.savedVector);
  EXPECT_EQ(m().soundBlaster().mixerRegister(0x3C), 0x15);
}

}  // namespace
