// The graphics text screen (VGA mode 12h, 80 x 48 cells of 8 x 10 pixels) and
// its primitives, the text-mode operations of the start-up report, and the
// keyboard and pointer services every screen shares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct Program;

inline constexpr uint8_t kScreenColumns = 80;
inline constexpr uint8_t kScreenRows = 48;
inline constexpr uint16_t kScreenWidth = 640;
inline constexpr uint16_t kScreenHeight = 480;
// The video BIOS modes the program sets.
inline constexpr uint8_t kTextMode = 3;
inline constexpr uint8_t kGraphicsMode = 0x12;

// Colour indices of the default 16-colour palette that the screens use.
inline constexpr uint8_t kBlack = 0;
inline constexpr uint8_t kRed = 4;
inline constexpr uint8_t kLightGrey = 7;
inline constexpr uint8_t kDarkGrey = 8;
inline constexpr uint8_t kLightBlue = 9;
inline constexpr uint8_t kLightGreen = 10;
inline constexpr uint8_t kLightCyan = 11;
inline constexpr uint8_t kLightRed = 12;
inline constexpr uint8_t kYellow = 14;
inline constexpr uint8_t kWhite = 15;
// Text attribute bit 7: the glyph is XOR-ed into the cell instead of drawn.
inline constexpr uint8_t kAttributeXor = 0x80;
inline constexpr uint8_t kInvertAttribute = 0x8F;
inline constexpr uint8_t kFullBlock = 0xDB;

// Graphics screen ------------------------------------------------------------
// Mode 12h with the 8x10 font loaded for 48 rows. Setting the mode also ends
// the compare screen's split screen and scrolling.
void setGraphicsScreen(Program& p);
// `length` characters at (row, column) in `colour`; codes 7, 8, 10 and 13 are
// acted on, output past column 79 wraps to the next row. The pointer is hidden
// while it writes.
void writeText(Program& p, const uint8_t* text, uint16_t length, uint8_t row, uint8_t column,
               uint8_t colour);
void writeText(Program& p, std::string_view text, uint8_t row, uint8_t column, uint8_t colour);
// Inverts `count` cells from (row, column): colour i becomes 15 - i. A second
// call on the same cells restores them.
void invertCells(Program& p, uint8_t row, uint8_t column, uint16_t count);
// Inverts the cell at the text cursor; leaves the pointer alone.
void invertCursorCell(Program& p);
void setTextCursor(Program& p, uint8_t row, uint8_t column);
// Yellow teletype output at the text cursor, which advances; 8 steps back.
void teletypeChar(Program& p, uint8_t code);
void teletypeText(Program& p, const uint8_t* text, uint16_t count);

// Decimal text of a 16-bit value, space-padded on the left to `width`, never
// truncated; `buffer` must hold max(width, 6) characters. Not terminated.
// Answers the number of characters written.
uint8_t formatNumber(uint16_t value, uint8_t width, bool isSigned, uint8_t* buffer);

// A speed percentage as its four-cell fields show it: a host far faster than
// real time measures five digits, which no field has room for, so every
// value above 9999 shows as 9999 and a field never outgrows its four cells.
inline constexpr uint16_t kPercentShownMax = 9999;
constexpr uint16_t shownPercent(uint16_t percent) {
  return percent < kPercentShownMax ? percent : kPercentShownMax;
}

enum class RunDirection : uint8_t { Horizontal, Vertical };

void putPixel(Program& p, uint16_t x, uint16_t y, uint8_t colour);
// Whether bit 0 of the colour of pixel (x, y) is set.
bool pixelBit0(Program& p, uint16_t x, uint16_t y);
// `count` pixels from (x, y) to the right or downward through the BIOS
// write-pixel service; dotted runs alternate colour and black.
void drawPixelRun(Program& p, uint16_t x, uint16_t y, uint16_t count, RunDirection direction,
                  uint8_t colour, bool dotted);
// All four planes of all 65,536 bytes black, shown or not.
void clearDisplayMemory(Program& p);
// Returns at the beginning of a vertical retrace.
void waitVerticalRetrace(Program& p);
// Screen lines 337..479 show memory from address 0 without panning.
void enableSplitScreen(Program& p);
// The upper part shows memory from pixel offset `position` (640 * line + x).
void setScrollPosition(Program& p, uint32_t position);

// Text mode (80 x 25, mode 3) -------------------------------------------------
void clearTextScreen(Program& p);
// Cursor below the last row, where it is not shown.
void parkTextCursor(Program& p);
// Attribute bytes of `count` cells from (row, column), running on into the
// following rows.
void paintAttributes(Program& p, uint8_t row, uint8_t column, uint16_t count, uint8_t attribute);

// Keyboard and pointer ----------------------------------------------------------
// The waiting key (scan code high, character low) without removing it.
std::optional<uint16_t> peekKey(Program& p);
// Empties the BIOS keyboard buffer: every key typed ahead is dropped.
void discardKeys(Program& p);
// Mouse driver hide and show, only when a mouse is present.
void hidePointer(Program& p);
void showPointer(Program& p);
