// The BIOS's power-on set-up, before any of its services: every interrupt
// vector at a plain IRET, a handler for each interrupt line that no device's
// service drives, the cascade from IRQ 9 to INT 0Ah, and the fields of the
// BIOS data area that belong to no service. The timer, keyboard and video
// services then install their own handlers and fields.
#pragma once

#include "pc/machine.h"

namespace pc {

void powerOnSelfTest(Machine& machine);

}  // namespace pc
