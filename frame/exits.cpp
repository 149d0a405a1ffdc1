#include "frame/exits.h"

#include <array>

#include "frame/program.h"
#include "pc/dos.h"
#include "pc/event_port.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"
#include "soundcard/capture.h"
#include "soundcard/mixer.h"
#include "soundcard/timing.h"
#include "ui/events.h"
#include "ui/screen.h"

namespace {

constexpr uint8_t kTextMode = 3;
constexpr uint8_t kNormal = 0x07, kBright = 0x0F, kAlert = 0x0C;

void setTextMode(Program& p) {
  p.pc.video().setMode(kTextMode);
}

void releaseMouse(Program& p) {
  if (p.hw.mousePresent) p.pc.mouse().setEventHandler(0, nullptr);
}

// With interrupts off, so that no interrupt is taken through a half-written
// vector.
void restoreVector(Program& p) {
  p.pc.cli();
  p.pc.dos().setVector(p.hw.irqVector, p.hw.savedVector);
  p.pc.sti();
}

std::array<uint8_t, 3> threeDigits(uint8_t n) {
  return {static_cast<uint8_t>('0' + n / 100), static_cast<uint8_t>('0' + n / 10 % 10),
          static_cast<uint8_t>('0' + n % 10)};
}

}  // namespace

const char* exitReasonName(ExitReason reason) {
  switch (reason) {
    case ExitReason::AutoExit:
      return "auto-exit";
    case ExitReason::User:
      return "user";
    case ExitReason::Quit:
      return "quit";
    case ExitReason::FileError:
      return "file-error";
    case ExitReason::Usage:
      return "usage";
    case ExitReason::NoCard:
      return "no-card";
    case ExitReason::OldDsp:
      return "old-dsp";
    case ExitReason::IrqNotSet:
      return "irq-not-configured";
    case ExitReason::DmaNotSet:
      return "dma-not-configured";
    case ExitReason::MissingPattern:
      return "missing-pattern";
  }
  return "";
}

void reportExit(Program& p, ExitReason reason) {
  if (!p.pc.events().listening()) return;
  pc::ProgramEvent event;
  event.kind = pc::ProgramEvent::Kind::Exit;
  event.reason = exitReasonName(reason);
  p.pc.events().report(std::move(event));
}

void exitEarly(Program& p, uint8_t code) {
  releaseMouse(p);
  discardKeys(p);
  p.pc.dos().terminate(code);
}

void exitRestoring(Program& p, uint8_t code) {
  restoreMixer(p);
  restoreVector(p);
  exitEarly(p, code);
}

void exitAfterFileError(Program& p) {
  reportExit(p, ExitReason::FileError);
  stopSoundCard(p);
  setStandardTimer(p);
  setTextMode(p);
  writeText(p, "*** File I/O Error - Disk full or Write-Protected ! ***", 12, 12, kAlert);
  writeText(p, "Press any key", 14, 33, kBright);
  waitKeyOrClick(p);
  exitRestoring(p, 0);
}

void userExit(Program& p) {
  reportExit(p, p.pc.quitRequested() ? ExitReason::Quit : ExitReason::User);
  stopSoundCard(p);
  setTextMode(p);
  writeText(p, "Exit by User with ERRORLEVEL=0", 20, 0, kNormal);
  exitRestoring(p, 0);
}

void autoExit(Program& p, uint8_t pattern) {
  reportExit(p, ExitReason::AutoExit);
  setStandardTimer(p);
  stopSoundCard(p);
  setTextMode(p);
  const std::array<uint8_t, 3> digits = threeDigits(pattern);
  writeText(p, "Coincidence with the Pattern-", 20, 0, kNormal);
  writeText(p, digits.data(), 3, 20, 29, kBright);
  writeText(p, "Auto-Exit with ERRORLEVEL=", 21, 1, kNormal);
  writeText(p, digits.data(), 3, 21, 27, kBright);
  // The run's mixer settings stay: a batch file that acts on the match may
  // want to go on hearing the source.
  releaseMouse(p);
  restoreVector(p);
  discardKeys(p);
  p.pc.dos().terminate(pattern);
}
