// The remark editor: appends to and removes from the end of a slot's remark in
// the menu's REMARK column, in Latin or, through the key map, Cyrillic letters.
#pragma once

#include <array>
#include <cstdint>

#include "library/library_state.h"

struct Program;

// The code stored in RUS mode for each character key 0x20..0x7E.
extern const std::array<uint8_t, 95> kRussianKeyMap;
// The character stored for a typed code: translated in RUS mode for
// 0x20..0x7E, as it came otherwise.
uint8_t mapRemarkKey(uint8_t code, bool russian);

// Edits slot n's remark in list row r (0..11) until Enter or a left click,
// then saves it. The menu redraws its list and its bar afterwards.
void editRemark(Program& p, PatternNumber n, uint8_t r);
// "LAT/RUS {F9}" on row 45 with the active mode's word in white.
void drawKeyboardIndicator(Program& p);
