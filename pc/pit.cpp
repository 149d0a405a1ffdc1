#include "pc/pit.h"

namespace pc {

namespace {
// Offsets 0..2 are the channels' counters, each at its channel's number.
constexpr uint16_t kControlOffset = 3;
}  // namespace

Pit::Pit(Machine& machine, IrqLine output)
    : machine_(machine), output_(output), period_(machine.clock(), [this] { onPeriod(); }) {
  // The BIOS's setting: mode 3, count 65536, running since power-on.
  channels_[0].start = machine_.clock().now();
  period_.schedule(channels_[0].start + channels_[0].reload);
}

Pit::~Pit() = default;

uint16_t Pit::currentCount(int index) const {
  const PitChannel& c = channels_[index];
  uint64_t elapsed = machine_.clock().now() - c.start;
  uint32_t n = c.reload;
  uint32_t count;
  if (c.mode == 3) {
    // The square wave counts down by two, twice per period; an odd count
    // spends one clock longer in the high half, which is not worth modelling.
    uint32_t half = n / 2 ? n / 2 : 1;
    count = n - 2 * static_cast<uint32_t>(elapsed % half);
  } else {
    count = n - static_cast<uint32_t>(elapsed % n);
  }
  return static_cast<uint16_t>(count);  // 65536 reads as 0
}

void Pit::onPeriod() {
  // The output's rising edge at the end of each period raises IRQ 0.
  output_.pulse();
  period_.schedule(period_.due() + channels_[0].reload);
}

void Pit::load(int index) {
  PitChannel& c = channels_[index];
  c.reload = c.written ? c.written : 65536;
  c.start = machine_.clock().now();
  if (index == 0) period_.schedule(c.start + c.reload);
}

uint8_t Pit::readPort(uint16_t offset) {
  // The control port cannot be read on an 8254 without read-back.
  if (offset == kControlOffset) return 0xFF;
  PitChannel& c = channels_[offset];
  uint16_t value = c.latched ? c.latch : currentCount(offset);
  uint8_t result;
  switch (c.access) {
    case 1:
      result = static_cast<uint8_t>(value);
      c.latched = false;
      break;
    case 2:
      result = static_cast<uint8_t>(value >> 8);
      c.latched = false;
      break;
    default:
      result = c.readHigh ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
      if (c.readHigh) c.latched = false;  // the latch holds until both bytes are read
      c.readHigh = !c.readHigh;
      break;
  }
  return result;
}

void Pit::writePort(uint16_t offset, uint8_t value) {
  if (offset == kControlOffset) {
    int index = value >> 6;
    if (index == 3) return;  // read-back: not used by a PC BIOS or this program
    PitChannel& c = channels_[index];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch: the count now, until it is read
      if (!c.latched) {
        c.latch = currentCount(index);
        c.latched = true;
        c.readHigh = false;
      }
      return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    if (c.mode > 5) c.mode -= 4;  // modes 6 and 7 are 2 and 3
    c.writeHigh = false;
    c.readHigh = false;
    c.latched = false;
    return;
  }
  PitChannel& c = channels_[offset];
  switch (c.access) {
    case 1:
      c.written = value;
      load(offset);
      break;
    case 2:
      c.written = static_cast<uint16_t>(value << 8);
      load(offset);
      break;
    default:
      if (!c.writeHigh) {
        c.written = (c.written & 0xFF00) | value;
        c.writeHigh = true;
      } else {
        c.written = static_cast<uint16_t>((c.written & 0x00FF) | value << 8);
        c.writeHigh = false;
        load(offset);
      }
      break;
  }
}

template class Ports<Pit>;

}  // namespace pc
