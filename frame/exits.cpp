/*
 * Ends the program: each exit may report an event, then undoes hardware changes and terminates
 * through DOS with a code. The exits are layered: the file-error and user exits stop the card and
 * hand over to exitRestoring, which puts back the mixer and vector and continues into exitEarly.
 * The auto-exit repeats those steps itself, leaving out the mixer. The restoring paths rely on the
 * vector and mixer state saved during start-up.
 */
#include "frame/exits.h"

#include <array>

#include "frame/program.h"
#include "library/run_events.h"
#include "pc/dos.h"
#include "pc/event_port.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"
#include "soundcard/capture.h"
#include "soundcard/mixer.h"
#include "soundcard/timing.h"
#include "ui/event_word.h"
#include "ui/screen.h"
#include "ui/screen_texts.h"

namespace {

void setTextMode(Program& p) {
  p.pc.video().setMode(kTextMode);
}

void releaseMouse(Program& p) {
  // A zero event mask and a null handler unhook the callback, which captures the Program, before
  // the program ends.
  if (p.hw.mousePresent) p.pc.mouse().setEventHandler(0, nullptr);
}

// With interrupts off, so that no interrupt is taken through a half-written
// vector.
void restoreVector(Program& p) {
  p.pc.cli();
  p.pc.dos().setVector(p.hw.irqVector, p.hw.savedVector);
  p.pc.sti();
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
    case ExitReason::Refused:
      return "refused";
  }
  return "";
}

void reportExit(Program& p, ExitReason reason, std::string_view option, PatternNumber pattern) {
  if (!p.pc.eventPort().listening()) return;
  pc::ProgramEvent event;
  event.kind = pc::ProgramEvent::Kind::Exit;
  event.reason = exitReasonName(reason);
  event.option = option;
  event.ignored = ignoredPatterns(p);
  event.pattern.number = pattern;
  // A refused run takes its number and zero-bit count from the library, overriding the pattern
  // argument.
  if (reason == ExitReason::Refused) {
    event.pattern.number = p.library.refused;
    event.zeroBits = p.library.refusedZeroBits;
  }
  p.pc.eventPort().report(std::move(event));
}

void exitEarly(Program& p, uint8_t code) {
  releaseMouse(p);
  discardKeys(p);
  p.pc.dos().terminate(code);
}

// The caller stops the card first, so that it no longer interrupts once the old vector is back.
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
  for (const FixedText& text : kFileErrorTexts) writeFixedText(p, text);
  // Waits before exitRestoring, while the mouse handler is still installed.
  waitKeyOrClick(p);
  exitRestoring(p, 0);
}

void userExit(Program& p) {
  // After a refused run nothing was compared: a script must not read it as
  // a comparison that heard nothing.
  if (p.library.refused != 0)
    reportExit(p, ExitReason::Refused);
  else
    reportExit(p, p.pc.quitRequested() ? ExitReason::Quit : ExitReason::User);
  stopSoundCard(p);
  setTextMode(p);
  writeFixedText(p, kUserExitText);
  exitRestoring(p, 0);
}

// A match on pattern 7 ends with code 7, while the user and file-error exits end with 0.
void autoExit(Program& p, uint8_t pattern) {
  reportExit(p, ExitReason::AutoExit);
  setStandardTimer(p);
  stopSoundCard(p);
  setTextMode(p);
  for (const FixedText& text : kAutoExitTexts) writeWithNumber(p, text, pattern);
  // The run's mixer settings stay: a batch file that acts on the match may
  // want to go on hearing the source.
  releaseMouse(p);
  restoreVector(p);
  discardKeys(p);
  p.pc.dos().terminate(pattern);
}
