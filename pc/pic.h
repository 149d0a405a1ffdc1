// The two 8259 interrupt controllers of an AT: the master at 0x20/0x21 with
// vectors 08h..0Fh, the slave at 0xA0/0xA1 with vectors 70h..77h, cascaded on
// the master's line 2. Lines are edge-triggered: a rising level sets the
// request bit, which stays until the CPU acknowledges it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pc/machine.h"

namespace pc {

// Each controller's command port; its data (mask) port follows.
inline constexpr uint16_t kPicMasterPort = 0x20;
inline constexpr uint16_t kPicSlavePort = 0xA0;
// OCW2's non-specific end of interrupt, as a handler writes it to the
// command port.
inline constexpr uint8_t kPicEndOfInterrupt = 0x20;

struct Pic8259 {
  uint8_t imr = 0xFF;  // interrupt mask register (port 21h / A1h)
  uint8_t irr = 0;     // interrupt request register
  uint8_t isr = 0;     // in-service register
  uint8_t lines = 0;   // current input levels, for edge detection
  uint8_t vectorBase = 0x08;
  bool readIsr = false;  // OCW3: what a read of the command port returns
  uint8_t initStep = 0;  // 0: operating; 1..3: expecting ICW2..ICW4
  bool expectIcw4 = false;
  bool single = false;

  // The highest-priority unmasked request not blocked by one in service
  // (0 is highest), or nothing.
  std::optional<uint8_t> pendingLine() const;
};

class Pic {
 public:
  Pic();
  ~Pic();

  // Lines 0..15 (8..15 on the slave).
  void setLine(uint8_t irq, bool level);
  // A rising and falling edge (the timer's output).
  void pulse(uint8_t irq);

  // Whether an interrupt is waiting for the CPU.
  bool interruptPending() const;
  // The CPU's acknowledge cycle: moves the request into service and returns
  // the vector (only valid while interruptPending()).
  uint8_t acknowledge();

  // Port handlers, by port number: 20h and 21h are the master's, A0h and
  // A1h the slave's.
  uint8_t readPort(uint16_t port);
  void writePort(uint16_t port, uint8_t value);

  const Pic8259& master() const { return chips_[0]; }
  const Pic8259& slave() const { return chips_[1]; }

 private:
  void updateCascade();

  std::array<Pic8259, 2> chips_;
};

// One interrupt request line into the controllers, as the machine wires a
// device to it. An unconnected line (a card set to no IRQ) goes nowhere.
class IrqLine {
 public:
  IrqLine() = default;
  IrqLine(Pic& pic, uint8_t number) : pic_(&pic), number_(number) {}

  void set(bool level) const {
    if (pic_) pic_->setLine(number_, level);
  }
  void pulse() const {
    if (pic_) pic_->pulse(number_);
  }
  bool connected() const { return pic_ != nullptr; }
  // The line's number as a card's jumpers or a driver name it (2 for the
  // cascaded line 9).
  uint8_t number() const { return number_; }

 private:
  Pic* pic_ = nullptr;
  uint8_t number_ = 0;
};

// Instantiated beside the handlers, which it then calls inline.
extern template class Ports<Pic>;

// Asked at every interrupt point, so in a few bit operations: the master's
// lowest unmasked request is pending unless a line in service at or above
// its priority (a lower or the same bit) blocks it, as pendingLine() finds.
inline bool Pic::interruptPending() const {
  const Pic8259& master = chips_[0];
  const unsigned requests = master.irr & ~unsigned{master.imr} & 0xFFu;
  if (requests == 0) return false;
  const unsigned inService = master.isr;
  return inService == 0 || (requests & (0u - requests)) < (inService & (0u - inService));
}

}  // namespace pc
