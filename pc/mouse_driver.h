// The DOS mouse driver (int 33h) functions the program uses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/pic.h"

namespace pc {

// The event handler's registers: AX event bits, BX buttons, CX x, DX y.
using MouseEventHandler =
    std::function<void(uint16_t events, uint16_t buttons, uint16_t x, uint16_t y)>;

inline constexpr uint16_t kMouseMoved = 0x01;
inline constexpr uint16_t kMouseLeftPressed = 0x02;
inline constexpr uint16_t kMouseLeftReleased = 0x04;

class MouseDriver {
 public:
  // `irq`: the pointing device's line on the slave controller (IRQ 12 on a
  // PC, vector 74h).
  MouseDriver(Machine& machine, IrqLine irq);
  ~MouseDriver();

  uint16_t reset(uint16_t& buttons);         // 00h: 0xFFFF when a mouse is installed, else 0
  void show();                               // 01h: counter up, visible at 0
  void hide();                               // 02h: counter down
  void setPosition(uint16_t x, uint16_t y);  // 04h
  // 09h: 16 rows of screen (AND) mask, then 16 rows of cursor (XOR) mask.
  void setGraphicsPointer(int16_t hotX, int16_t hotY, const std::array<uint16_t, 32>& masks);
  void setEventHandler(uint16_t eventMask, MouseEventHandler handler);  // 0Ch

  // The host's pointer: queued and delivered at the next interrupt point.
  void hostMove(uint16_t x, uint16_t y);
  void hostButton(bool leftDown);

  bool visible() const;
  uint16_t x() const;
  uint16_t y() const;
  bool installed() const;

  // The driver's hardware interrupt (IRQ 12): delivers the queued host
  // events to the event handler. The machine's PIC wiring calls it.
  void serviceInterrupt();

  // Draws the pointer into a rendered picture when it is visible: in mode
  // 12h the 16x16 masks at the hot spot (AND, then XOR, per colour bit); in
  // text mode the cell under it with its colours inverted.
  void drawPointer(Frame& frame) const;
  // All that drawPointer draws with: equal looks draw the same pointer.
  struct Look {
    bool visible = false;
    uint16_t x = 0, y = 0;
    int16_t hotX = 0, hotY = 0;
    std::array<uint16_t, 32> masks{};
    friend bool operator==(const Look&, const Look&) = default;
  };
  Look look() const;

 private:
  struct State;
  Machine& machine_;
  IrqLine irq_;
  std::unique_ptr<State> state_;
};

}  // namespace pc
