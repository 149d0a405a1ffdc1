// The main menu: the live oscilloscope, the list of the 255 slots, the
// buttons, the cursor bar with its movements, the mouse handler and every
// activation. The menu is the program's home screen between start-up and exit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "library/library_state.h"

struct Program;

// One clickable field of the menu screen, in text cells.
struct Hotspot {
  uint8_t row;
  uint8_t column;
  uint8_t width;
};

inline constexpr uint8_t kHotspotCount = 87;
inline constexpr uint8_t kListFields = 60;  // entries 12c + r, c = 0..4, r = 0..11
inline constexpr uint8_t kFieldCompareHeader = 60;
inline constexpr uint8_t kFieldExit = 61;
inline constexpr uint8_t kFieldHelp = 62;
inline constexpr uint8_t kFieldSignal = 63;
inline constexpr uint8_t kFieldSource = 64;
inline constexpr uint8_t kFieldLineIn = 65;
inline constexpr uint8_t kFieldCd = 66;
inline constexpr uint8_t kFieldMic = 67;
inline constexpr uint8_t kFieldVolumeUp = 68;
inline constexpr uint8_t kFieldVolumeDown = 69;
inline constexpr uint8_t kFieldPerformance = 70;
inline constexpr uint8_t kFieldScrollUp = 71;
inline constexpr uint8_t kFieldScrollDown = 72;
inline constexpr uint8_t kFieldScrollCell0 = 73;  // ..84
inline constexpr uint8_t kFieldYes = 85;
inline constexpr uint8_t kFieldNo = 86;

inline constexpr uint8_t kListRows = 12;
inline constexpr uint8_t kFirstListRow = 31;     // screen row of list row 0
inline constexpr uint8_t kLastFirstShown = 244;  // the last page shows 244..255

using HotspotTable = std::array<Hotspot, kHotspotCount>;
extern const HotspotTable kHotspotTable;
// The slot shown first for a click on scroll-bar cell i.
extern const std::array<uint8_t, kListRows> kScrollBarSlots;

// The slot behind a list field: its list row (entry mod 12; an entry above 59
// counts as 59), its number and whether it holds a pattern.
struct FieldPattern {
  uint8_t row;
  PatternNumber number;
  bool exists;
};
FieldPattern fieldPattern(const Program& p, uint8_t entry);

// Where the cursor bar stands and which slot list row 0 shows.
struct MenuPosition {
  uint8_t field;
  uint8_t firstShown;
  friend bool operator==(const MenuPosition&, const MenuPosition&) = default;
};
// The cursor movement of an extended key (Up, Down, Left, Right, PgUp, PgDn,
// Home, End by scan code); empty when the key does nothing from there. A pure
// function, so that every row of the movement table can be checked alone.
std::optional<MenuPosition> moveCursor(MenuPosition from, uint8_t scan);
// A click on the scroll-up (71) or scroll-down (72) arrow.
MenuPosition scrollArrow(MenuPosition from, uint8_t arrow);

// The way into the menu from start-up and after a comparison run. setMode is
// given at start-up and after a run ended by Esc; after a refused comparison
// the screen is still in graphics mode. Ends only through one of the exits.
[[noreturn]] void openMainMenu(Program& p, bool setMode);
// Every fixed text of the screen, the list, volume, source and the bar.
void drawMenuFrame(Program& p);
// The menu's full entry: DSP reset, oscilloscope frame, a fresh trace.
[[noreturn]] void enterMainMenu(Program& p);
// Mixer settings, the monitor capture, then the loop.
[[noreturn]] void resumeMainMenu(Program& p);
// The loop itself; with redrawBar the cursor bar is toggled first.
[[noreturn]] void menuLoop(Program& p, bool redrawBar);

// The twelve list rows, the scroll bar and the counters.
void drawPatternList(Program& p);
void toggleCursorBar(Program& p);
// The oscilloscope's dotted frame and centre line.
void drawOscilloscopeFrame(Program& p);
// Filters the 468 samples of the ScopeBuffer in place and redraws the trace.
void drawOscilloscopeTrace(Program& p);

// The mouse driver's event handler (event mask 3: moved, left pressed). It
// runs at interrupt time and stays installed until the program ends.
void menuMouseHandler(Program& p, uint16_t events, uint16_t buttons, uint16_t x, uint16_t y);
