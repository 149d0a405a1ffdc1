#include "pc/pic.h"

namespace pc {

std::optional<uint8_t> Pic8259::pendingLine() const {
  uint8_t requests = irr & ~imr;
  for (uint8_t line = 0; line < 8; ++line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (isr & bit) return std::nullopt;  // a line in service blocks itself and all below
    if (requests & bit) return line;
  }
  return std::nullopt;
}

Pic::Pic() {
  // As a BIOS leaves them: the master's timer, keyboard, cascade and floppy
  // lines open, the slave's line 9 (the old IRQ 2) open.
  chips_[0].vectorBase = 0x08;
  chips_[0].imr = 0xB8;
  chips_[1].vectorBase = 0x70;
  chips_[1].imr = 0xFD;
}

Pic::~Pic() = default;

void Pic::setLine(uint8_t irq, bool level) {
  if (irq == 2) irq = 9;  // the cascade input is not a line of its own on an AT
  Pic8259& chip = chips_[irq >= 8 ? 1 : 0];
  uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
  bool was = chip.lines & bit;
  if (level && !was) chip.irr |= bit;
  if (level)
    chip.lines |= bit;
  else
    chip.lines &= static_cast<uint8_t>(~bit);
  updateCascade();
}

void Pic::pulse(uint8_t irq) {
  setLine(irq, true);
  setLine(irq, false);
}

void Pic::updateCascade() {
  // The slave's output is the master's line 2; it holds while the slave
  // has a request the CPU would take.
  if (chips_[1].pendingLine())
    chips_[0].irr |= 0x04;
  else
    chips_[0].irr &= static_cast<uint8_t>(~0x04);
}

uint8_t Pic::acknowledge() {
  Pic8259& master = chips_[0];
  std::optional<uint8_t> line = master.pendingLine();
  if (!line) return static_cast<uint8_t>(master.vectorBase + 7);  // spurious
  uint8_t bit = static_cast<uint8_t>(1u << *line);
  master.irr &= static_cast<uint8_t>(~bit);
  master.isr |= bit;
  if (*line != 2) return static_cast<uint8_t>(master.vectorBase + *line);
  Pic8259& slave = chips_[1];
  std::optional<uint8_t> slaveLine = slave.pendingLine();
  if (!slaveLine) return static_cast<uint8_t>(slave.vectorBase + 7);
  uint8_t slaveBit = static_cast<uint8_t>(1u << *slaveLine);
  slave.irr &= static_cast<uint8_t>(~slaveBit);
  slave.isr |= slaveBit;
  updateCascade();
  return static_cast<uint8_t>(slave.vectorBase + *slaveLine);
}

uint8_t Pic::readPort(uint16_t port) {
  Pic8259& chip = chips_[port >= kPicSlavePort ? 1 : 0];
  if (port & 1) return chip.imr;
  return chip.readIsr ? chip.isr : chip.irr;
}

void Pic::writePort(uint16_t port, uint8_t value) {
  Pic8259& chip = chips_[port >= kPicSlavePort ? 1 : 0];
  if (port & 1) {
    switch (chip.initStep) {
      case 1:  // ICW2: vector base
        chip.vectorBase = value & 0xF8;
        chip.initStep = chip.single ? (chip.expectIcw4 ? 3 : 0) : 2;
        return;
      case 2:  // ICW3: cascade wiring, fixed on an AT
        chip.initStep = chip.expectIcw4 ? 3 : 0;
        return;
      case 3:  // ICW4: 8086 mode; the other modes are not used on a PC
        chip.initStep = 0;
        return;
      default:
        chip.imr = value;
        updateCascade();
        return;
    }
  }
  if (value & 0x10) {  // ICW1: start of initialisation
    chip.expectIcw4 = value & 0x01;
    chip.single = value & 0x02;
    chip.imr = 0;
    chip.isr = 0;
    chip.irr = 0;
    chip.readIsr = false;
    chip.initStep = 1;
    updateCascade();
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) chip.readIsr = value & 0x01;
    return;
  }
  // OCW2: end of interrupt.
  uint8_t command = value >> 5;
  if (command == 1) {  // non-specific: the highest in service
    for (uint8_t line = 0; line < 8; ++line) {
      uint8_t bit = static_cast<uint8_t>(1u << line);
      if (chip.isr & bit) {
        chip.isr &= static_cast<uint8_t>(~bit);
        break;
      }
    }
  } else if (command == 3) {  // specific
    chip.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
  }
  updateCascade();
}

template class Ports<Pic>;

}  // namespace pc
