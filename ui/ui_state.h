// The user interface's shared records: the event word and the prompts' state.
#pragma once

#include <cstdint>

// Bits of UiState::yesNoState.
inline constexpr uint8_t kYesNoOpen = 0x80;
inline constexpr uint8_t kYesClicked = 0x08;
inline constexpr uint8_t kNoClicked = 0x04;
inline constexpr uint8_t kYesHighlighted = 0x02;
inline constexpr uint8_t kNoHighlighted = 0x01;

// Low bytes of pendingKey that stand for mouse events; any other low byte is a
// character key (0 with the scan code above: an extended key).
inline constexpr uint8_t kEventExtendedKey = 0;
inline constexpr uint8_t kEventHotspot = 1;      // high byte: HotspotTable entry
inline constexpr uint8_t kEventScrollCell = 2;   // high byte: scroll-bar cell 0..11
inline constexpr uint8_t kEventScrollArrow = 3;  // high byte: 71 up, 72 down

// Handlers run only at interrupt points, that is inside calls into the
// machine, so plain fields are enough: no code between two such calls can be
// interrupted.
struct UiState {
  // The event word: written at interrupt time by the menu's capture handler
  // and the mouse handler (the later one wins), taken by the main flow with
  // takePendingKey. 0 means no event.
  uint16_t pendingKey = 0;
  // 1 while waitKeyOrClick waits; the mouse handler clears it on a left press.
  uint8_t clickWait = 0;
  // 0 while no Yes/No question is open; see the kYesNo... bits above.
  uint8_t yesNoState = 0;

  // The menu's own state follows here.
  // The main menu's cursor bar (a HotspotTable entry) and the slot in list
  // row 0; both keep their values across all screens for the whole run.
  uint8_t cursorField = 24;
  uint8_t firstShown = 1;
  // Pixel row of the oscilloscope trace in each column x = 13..480.
  uint16_t traceRows[468] = {};
  // Remark editor: bit 0 set while keys are mapped to Cyrillic letters.
  uint8_t keyboardMode = 0;

  // The compare screen's scroll position (a pixel offset into display memory);
  // its low byte is also the run's block counter while scrolling is on.
  uint32_t scrollPos = 91520;
  // The run's block counter while scrolling is off. Never reset, so it carries
  // over from run to run.
  uint8_t refreshCounter = 3;
};
