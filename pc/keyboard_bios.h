// The keyboard: the BIOS buffer in the data area (pc/bios_data_area.h),
// int 16h, and the keyboard interrupt that fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pc/machine.h"
#include "pc/pic.h"

namespace pc {

class KeyboardBios {
 public:
  // `irq`: the keyboard controller's line (IRQ 1 on a PC, vector 09h).
  KeyboardBios(Machine& machine, IrqLine irq);
  ~KeyboardBios();

  // int 16h function 01h: the waiting key's code (scan code high, character
  // low) without removing it, or nothing.
  std::optional<uint16_t> keyWaiting();
  // int 16h function 00h: waits for and removes a key (the program itself
  // never uses it; tests and the host may).
  uint16_t readKey();

  // The keyboard interrupt's work: a key pressed on the host (window or
  // script). Queued and inserted at the next interrupt point; a full buffer
  // drops the key.
  void pressKey(uint16_t code);

  // The keyboard interrupt (vector 09h): takes the next key the host
  // pressed into the buffer and acknowledges the interrupt controller.
  void serviceInterrupt();
  // Keys pressed on the host and not yet taken by the interrupt.
  size_t keysQueued() const;

 private:
  struct State;
  Machine& machine_;
  IrqLine irq_;
  std::unique_ptr<State> state_;
};

}  // namespace pc
