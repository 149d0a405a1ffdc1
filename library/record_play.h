// Recording a pattern into a slot and playing a slot back, each one 3-second
// transfer through the card with a progress bar in the menu's corner.
#pragma once

#include <cstdint>

#include "library/library_state.h"

struct Program;

// Bound on the wait for the end of a transfer once the progress bar is full,
// in BIOS ticks (18.2 a second). The transfer itself needs about 0.02 s more
// than the bar; a card that never reports the end must not hang the menu.
inline constexpr uint32_t kTransferGraceTicks = 36;

enum class RecordOutcome : uint8_t {
  Declined,  // the replace question was answered No: nothing changed
  Recorded,  // the slot holds the new pattern; the card was stopped
  Failed,    // the card never ended the transfer: it was stopped, the slot is unchanged
};

// RECORD column of the menu. Asks before replacing an existing pattern.
RecordOutcome recordPattern(Program& p, PatternNumber n);
// PLAY column. Answers false for an empty slot, where nothing happens.
bool playPattern(Program& p, PatternNumber n);
// The 30-cell bar on row 45, filled in about 3 seconds.
void showTransferProgress(Program& p);
