#include "frame/startup.h"

#include <array>
#include <span>
#include <string_view>

#include "engine/compare_run.h"
#include "engine/performance_test.h"
#include "frame/command_line.h"
#include "frame/exits.h"
#include "frame/program.h"
#include "library/pattern_library.h"
#include "pc/bios_data_area.h"
#include "pc/dos.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"
#include "soundcard/capture.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "ui/main_menu.h"
#include "ui/screen.h"
#include "ui/screen_texts.h"

namespace {

constexpr uint16_t kCommandTail = 0x80;
constexpr uint16_t kMouseEvents = pc::kMouseMoved | pc::kMouseLeftPressed;

void teletype(Program& p, std::string_view text) {
  for (char c : text) p.pc.video().teletype(static_cast<uint8_t>(c), kReportColour);
}

// The label, with the cursor left right after it for the value.
void writeLabel(Program& p, const FixedText& label) {
  writeFixedText(p, label);
  p.pc.video().setCursor(0, label.row, static_cast<uint8_t>(label.column + label.text.size()));
}

void writeDecimal(Program& p, uint16_t value) {
  std::array<char, 5> digits{};
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) teletype(p, {&digits[--n], 1});
}

// The card failures end the start-up here, with the report left on screen.
void reportOrEnd(Program& p, const Detection& detection, ExitReason failure) {
  if (detection) return;
  teletype(p, detection.failureText());
  reportExit(p, failure);
  exitEarly(p, 0);
}

void showBanner(Program& p) {
  for (const FixedText& text : kBanner) writeFixedText(p, text);
}

std::string_view commandTail(Program& p, uint16_t psp) {
  const uint32_t at = pc::linearAddress({psp, kCommandTail});
  const uint8_t length = *p.pc.memory(at);
  return {reinterpret_cast<const char*>(p.pc.memory(at + 1)), length > 127 ? 127u : length};
}

void detectMouse(Program& p) {
  writeLabel(p, kMouseLabel);
  uint16_t buttons = 0;
  p.hw.mousePresent = p.pc.mouse().reset(buttons) != 0 ? 0xFF : 0;
  teletype(p, p.hw.mousePresent ? kPresent : kNotPresent);
}

void reportCard(Program& p) {
  writeLabel(p, kMmxLabel);
  p.hw.mmxPresent = detectMmx(p);
  teletype(p, p.hw.mmxPresent ? kPresent : kNotPresent);

  reportOrEnd(p, probeCard(p), ExitReason::NoCard);
  reportOrEnd(p, readDspVersion(p), ExitReason::OldDsp);
  writeLabel(p, kCardLabel);

  writeLabel(p, kVersionLabel);
  std::array<char, 8> version{};
  teletype(p, {version.data(), formatDspVersion(p.hw.dspMajor, p.hw.dspMinor, version.data())});

  writeLabel(p, kBaseLabel);
  constexpr std::string_view kHex = "0123456789ABCDEF";
  const uint16_t base = p.hw.basePort;
  const std::array<char, 4> address = {kHex[(base >> 8) & 15], kHex[(base >> 4) & 15],
                                       kHex[base & 15], 'h'};
  teletype(p, {address.data(), address.size()});

  writeLabel(p, kIrqLabel);
  reportOrEnd(p, readIrqSetup(p), ExitReason::IrqNotSet);
  writeDecimal(p, p.hw.irq);

  writeLabel(p, kDma8Label);
  reportOrEnd(p, readDmaSetup(p), ExitReason::DmaNotSet);
  writeDecimal(p, p.hw.dma8);
  writeLabel(p, kDma16Label);
  writeDecimal(p, p.hw.dma16);
}

void reportVds(Program& p) {
  writeLabel(p, kVdsLabel);
  p.hw.vdsPresent = readVdsFlag(p);
  teletype(p, p.hw.vdsPresent ? kPresent : kNotPresent);
  if (p.hw.vdsPresent) return;
  for (const FixedText& line : kVdsWarning) writeLabel(p, line);
  paintAttributes(p, 15, 1, 8, kVdsWarningWordAttribute);  // "WARNING:"
  paintAttributes(p, 15, 10, 220, kVdsWarningAttribute);   // up to row 17, column 69
}

void installMouseHandler(Program& p) {
  p.pc.mouse().setEventHandler(kMouseEvents,
                               [&p](uint16_t events, uint16_t buttons, uint16_t x, uint16_t y) {
                                 menuMouseHandler(p, events, buttons, x, y);
                               });
  std::array<uint16_t, 32> masks{};
  for (size_t i = 0; i < 16; ++i) {
    masks[i] = kPointerScreenMask[i];
    masks[16 + i] = kPointerCursorMask[i];
  }
  p.pc.mouse().setGraphicsPointer(0, 0, masks);
}

uint16_t biosTicks(Program& p) {
  return p.pc.read16(pc::kBiosTickCount);
}

enum class Wait : uint8_t { Passed, KeyWaiting, Quit };

// Every pass asks whether a key waits; the key itself stays for later.
Wait waitTicks(Program& p, uint16_t ticks) {
  const uint16_t start = biosTicks(p);
  while (static_cast<uint16_t>(biosTicks(p) - start) < ticks) {
    if (peekKey(p)) return Wait::KeyWaiting;
    if (p.pc.quitRequested()) return Wait::Quit;
    p.pc.idle();
  }
  return peekKey(p) ? Wait::KeyWaiting : Wait::Passed;
}

Wait waitTransferDone(Program& p) {
  while (p.sound.transferDone == 0) {
    if (peekKey(p)) return Wait::KeyWaiting;
    if (p.pc.quitRequested()) return Wait::Quit;
    p.pc.idle();
  }
  return peekKey(p) ? Wait::KeyWaiting : Wait::Passed;
}

// A quit request while the start-up sound may play: the card is silenced
// before the vector it interrupts through is given back.
[[noreturn]] void quitDuringStartup(Program& p) {
  reportExit(p, ExitReason::Quit);
  stopSoundCard(p);
  exitRestoring(p, 0);
}

}  // namespace

uint8_t detectMmx(Program& p) {
  // A processor without CPUID keeps the ID flag fixed; both directions are
  // tried, which also leaves the flag as it was.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint32_t before = p.pc.readEflags();
    p.pc.writeEflags(before ^ pc::kEflagsId);
    if (((p.pc.readEflags() ^ before) & pc::kEflagsId) == 0) return 0;
  }
  constexpr uint32_t kMmxBit = 0x800000;
  return (p.pc.cpuid(1).edx & kMmxBit) ? 1 : 0;
}

void startupSoundLoop(Program& p) {
  constexpr uint16_t kFirstPause = 36, kPause = 72;  // about 2 and 4 seconds
  Wait wait = waitTicks(p, kFirstPause);
  while (wait == Wait::Passed) {
    playStartupSound(p);
    wait = waitTransferDone(p);
    if (wait == Wait::Passed) wait = waitTicks(p, kPause);
  }
  if (wait == Wait::Quit) quitDuringStartup(p);
}

void runStartup(Program& p) {
  // 1. The program segment prefix holds the command tail; text mode 3.
  const uint16_t psp = p.pc.pspSegment();
  p.pc.video().setMode(kTextMode);

  // 2. Banner: the name bright, the version normal.
  showBanner(p);

  // 3. The command line; a refused option shows the usage text.
  const auto tail = commandTail(p, psp);
  std::string_view refused;
  if (!scanCommandLine(p.settings, tail, &refused)) {
    p.pc.video().setCursor(0, 5, 0);
    teletype(p, usageText());
    reportExit(p, ExitReason::Usage, refused);
    exitEarly(p, 0);
  }

  // 4. The start-up report, detecting as it goes; a card failure ends here.
  detectMouse(p);
  reportCard(p);
  reportVds(p);

  // 5. The prompt for the start-up sound; the cursor below the screen.
  writeFixedText(p, kStartupSoundPrompt);
  parkTextCursor(p);

  // 6. The card's vector as found, for the exits.
  p.pc.cli();
  p.hw.savedVector = p.pc.dos().getVector(p.hw.irqVector);
  p.pc.sti();

  // 7. The mixer as found, for the exits.
  saveMixer(p);

  // 8. The main menu's mouse handler and the graphics pointer.
  if (p.hw.mousePresent) installMouseHandler(p);

  // 9. The pattern library: every slot loaded, the 12 lowest marked.
  scanLibrary(p);

  // 10. /p replaces the selection with exactly the listed patterns; the list
  // is consumed, since every run compares in ascending order anyway.
  if (p.settings.orderedPatterns.count != 0) {
    const std::span<const PatternNumber> listed(p.settings.orderedPatterns.numbers.data(),
                                                p.settings.orderedPatterns.count);
    PatternNumber missing = 0;
    if (!selectOrdered(p, listed, &missing)) orderedPatternError(p, missing);
    p.settings.orderedPatterns.count = 0;
  }

  // 11. /i: the performance test, a reset DSP and the mixer set, then a
  // comparison at once. A run stopped by a quit request leaves through the
  // user exit; otherwise the main menu follows, with the mode set after Esc
  // and on the graphics screen as it stands after a refused pattern.
  if (p.settings.immediate) {
    if (p.library.patterns.selected.count() == 0) orderedPatternError(p, 0);
    performanceTest(p);
    dspReset(p);
    applyMixerSettings(p);
    const CompareOutcome outcome = runComparison(p, true);
    if (p.pc.quitRequested()) userExit(p);
    openMainMenu(p, outcome == CompareOutcome::Esc);
  }

  // 12. Keys typed during the report are not taken as the answer; line, CD
  // and microphone leave the output while the start-up sound plays.
  discardKeys(p);
  applyMixerSettings(p);
  mixerWrite(p, kMixerOutputSwitches, 0x00);

  // 13. The start-up sound, again and again, until a key is pressed.
  startupSoundLoop(p);

  // 14. The percentages the main menu and the performance screen show.
  performanceTest(p);

  // 15. The key that ended the sound is not passed on to the menu.
  discardKeys(p);

  // 16. The graphics screen and the main menu, whose entry resets the DSP
  // and so ends a sound that is still playing.
  openMainMenu(p, true);
}
