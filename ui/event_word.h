// The event word shared with the interrupt handlers, and the two prompts that
// several screens use: the Yes/No question and the wait for a key or a click.
#pragma once

#include <cstdint>

struct Program;

// Takes the waiting event (0 for none) and leaves 0 in its place, in one step
// that no handler can come between.
uint16_t takePendingKey(Program& p);

// Interrupt-time posting. Each replaces whatever was waiting.
// A key from the BIOS buffer, whole (scan code high, character low). Ctrl+A,
// Ctrl+B and Ctrl+C would read as mouse events and have no function in any
// screen, so they are not posted.
void postKey(Program& p, uint16_t code);
// A mouse event: kind kEventHotspot, kEventScrollCell or kEventScrollArrow
// (ui_state.h) with its value in the high byte.
void postMouseEvent(Program& p, uint8_t kind, uint8_t value);
// A button that stands for a key: only the low byte is written.
void postKeyEvent(Program& p, uint8_t character);

enum class Answer : uint8_t { No, Yes };

// The Yes/No box's buttons, in text cells; the menu's mouse hotspots are these.
struct YesNoButton {
  uint8_t row;
  uint8_t column;
  uint8_t width;
};
inline constexpr YesNoButton kYesButton = {46, 54, 5};
inline constexpr YesNoButton kNoButton = {46, 62, 4};

// Shows the Yes/No box on rows 45..47 and waits for the answer by key or
// click; the caller shows and blanks the question itself. A quit request
// answers No, so that nothing is destroyed on the way out; the caller's loop
// then takes the exit.
Answer askYesNo(Program& p);
// Waits for a key, or a left-button press while the mouse handler is
// installed; the keys are discarded. A quit request ends the wait as a key
// would.
void waitKeyOrClick(Program& p);
