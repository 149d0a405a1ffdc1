#include "soundcard/timing.h"

#include "frame/program.h"
#include "pc/bios_data_area.h"
#include "soundcard/registers.h"

namespace {

constexpr uint16_t kPitChannel0 = 0x40, kPitControl = 0x43;
constexpr uint8_t kLatchChannel0 = 0x00;
constexpr uint8_t kChannel0Mode2 = 0x34, kChannel0Mode3 = 0x36;
constexpr uint8_t kTimerRequest = 0x01;
constexpr uint16_t kJustWrapped = 255;

void setTimerMode(Program& p, uint8_t control) {
  p.pc.out8(kPitControl, control);
  p.pc.out8(kPitChannel0, 0x00);  // count 0 means 65,536
  p.pc.out8(kPitChannel0, 0x00);
}

}  // namespace

uint32_t takeStamp(Program& p) {
  const bool wasEnabled = p.pc.interruptFlag();
  p.pc.cli();
  p.pc.out8(kPicMaster, kPicReadRequestRegister);
  p.pc.out8(kPitControl, kLatchChannel0);
  const uint8_t requests = p.pc.in8(kPicMaster);
  const uint8_t low = p.pc.in8(kPitChannel0);
  const uint8_t high = p.pc.in8(kPitChannel0);
  const uint16_t sub = static_cast<uint16_t>(~((high << 8) | low));
  uint16_t ticks = p.pc.read16(pc::kBiosTickCount);
  if (wasEnabled) p.pc.sti();
  // The counter has passed zero but its interrupt, which advances the tick
  // count, has not been taken yet.
  if ((requests & kTimerRequest) && sub <= kJustWrapped) ++ticks;
  return (uint32_t{ticks} << 16) | sub;
}

void setPreciseTimer(Program& p) {
  setTimerMode(p, kChannel0Mode2);
}

void setStandardTimer(Program& p) {
  setTimerMode(p, kChannel0Mode3);
}

uint16_t percentForElapsed(uint32_t elapsed) {
  // Two stamps within 75 clocks would give more than 16 bits; such work is
  // far faster than any block needs, so it reads as the highest value.
  if (elapsed == 0) return 65535;
  const uint32_t q = kBlockPeriodTimes100 / elapsed;
  if (q == 0) return 0;
  return q - 1 > 65535 ? 65535 : static_cast<uint16_t>(q - 1);
}

uint16_t speedPercent(Program& p) {
  const uint32_t old = p.sound.lastStamp;
  const uint32_t now = takeStamp(p);
  p.sound.lastStamp = now;
  return percentForElapsed(now - old);
}

bool waitForBlock(Program& p) {
  while ((p.sound.blockReady & 1) == 0) {
    if (p.pc.quitRequested()) return false;
    p.pc.idle();
  }
  p.sound.blockReady = 0;
  p.sound.lastStamp = takeStamp(p);
  return true;
}
