// The comparison run: the program's working mode, in which the live input is
// compared block by block with every marked pattern until Esc (or a quit
// request), an auto-exit or a file error.
#pragma once

#include <cstdint>

struct Program;

enum class CompareOutcome : uint8_t {
  Esc,      // stopped by Esc or a quit request: the timer is standard again
  Refused,  // a pattern was refused; nothing was started, the screen is still graphics
};

// At least one pattern must be selected. `immediate` is the start straight
// after start-up (/i), which sets the graphics screen first; from the main
// menu the card has been paused already. Returns only for the two outcomes.
CompareOutcome runComparison(Program& p, bool immediate);

// The key part of the block tail, on its own so that the screen and the
// settings can be checked key by key: acts on one key code (scan code high,
// character low) and answers whether it was Esc.
bool handleRunKey(Program& p, uint16_t key);
