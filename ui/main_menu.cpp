/*
 * Runs the main menu as one loop of steps that never returns to its caller. The mouse handler
 * turns clicks into event words of the same form as keys, the kind in the low byte and its value
 * in the high one. runLoop takes such a word after a captured sound block, and dispatch moves the
 * bar, changes a setting or starts an action. The answer is the step at which the menu is entered
 * again, from a whole redraw down to the bare loop. The bar's field and the first shown slot live
 * in p.ui, and one toggle both sets and removes the bar, so its calls have to balance.
 */
#include "ui/main_menu.h"

#include <array>
#include <cstring>

#include "engine/compare_run.h"
#include "engine/slope_bits.h"
#include "frame/exits.h"
#include "frame/program.h"
#include "library/pattern_library.h"
#include "library/record_play.h"
#include "pc/key_codes.h"
#include "pc/mouse_driver.h"
#include "soundcard/capture.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "ui/code_page.h"
#include "ui/event_word.h"
#include "ui/info_screens.h"
#include "ui/mixer_fields.h"
#include "ui/remark_editor.h"
#include "ui/screen.h"
#include "ui/screen_texts.h"

namespace {

// These numbers are the column part of a field number, 12 * column + row, and also the index into
// kListColumns and kListWidths, so all of them have to keep the same order.
constexpr uint8_t kColumnRecord = 0;
constexpr uint8_t kColumnErase = 1;
constexpr uint8_t kColumnPlay = 2;
constexpr uint8_t kColumnCompare = 3;
constexpr uint8_t kColumnRemark = 4;

// One pixel right of the frame's left line at 12. With 468 samples the trace ends at 13 + 467 =
// 480, just before the right line at 481.
constexpr uint16_t kScopeFirstX = 13;
// The pixel row that stands for "no trace yet". It lies between the top line at 18 and the centre
// line at 147, so the first erase hits neither.
constexpr uint16_t kTraceRest = 27;

// The pointer is held outside this corner, which holds the oscilloscope.
constexpr uint16_t kScopeRight = 488;
constexpr uint16_t kScopeBottom = 276;

// The extended keys the menu acts on.
using pc::kScanPgUp, pc::kScanPgDn, pc::kScanHome, pc::kScanEnd, pc::kScanF1;
using pc::kScanUp, pc::kScanDown, pc::kScanLeft, pc::kScanRight;

// Everything on the menu screen that never changes, as it stands.
// clang-format off
constexpr auto kMenuTexts = std::to_array<FixedText>({
    {3, 68, kLightGrey, "┌──────┐"},
    {4, 68, kLightGrey, "│ EXIT │"},
    {5, 68, kLightGrey, "└──────┘"},
    {7, 68, kLightGrey, "┌──────┐"},
    {8, 68, kLightGrey, "│ HELP │"},
    {9, 68, kLightGrey, "└──────┘"},
    {11, 68, kLightGrey, "┌──────┐"},
    {12, 68, kLightGrey, "│SIGNAL│"},
    {13, 68, kLightGrey, "│SOURCE│"},
    {14, 68, kLightGrey, "├──────┤"},
    {15, 68, kLightGrey, "│LineIn│"},
    {16, 68, kLightGrey, "│  CD  │"},
    {17, 68, kLightGrey, "│ Mic. │"},
    {18, 68, kLightGrey, "└──────┘"},
    {20, 68, kLightGrey, "┌──────┐"},
    {21, 68, kLightGrey, "│INPUT │"},
    {22, 68, kLightGrey, "│VOLUME│"},
    {23, 68, kLightGrey, "├──────┤"},
    {24, 68, kLightGrey, "│ \x1E {>}│"},
    {25, 68, kLightGrey, "│ 28/31│"},
    {26, 68, kLightGrey, "│ \x1F {<}│"},
    {27, 68, kLightGrey, "└──────┘"},
    {28, 1, kLightGrey, "┌──────┬─────┬────┬───────┬────────────────────────────────┬──────────────────┐"},
    {29, 0, kLightGrey, " │RECORD│ERASE│PLAY│COMPARE│             REMARK             │     CREATED      │"},
    {30, 0, kLightGrey, "\x1E├──────┼─────┼────┼───────┼────────────────────────────────┼──────────────────┤"},
    {31, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {32, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {33, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {34, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {35, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {36, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {37, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {38, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {39, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {40, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {41, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {42, 0, kLightGrey, "▒│      │     │    │       │                                │                  │"},
    {43, 0, kLightGrey, "\x1F├──────┴─────┴────┴───────┴────────────┬───────────────────┴──────────────────┘"},
    {44, 0, kLightGrey, " │ Number of all existing patterns:     │"},
    {45, 0, kLightGrey, " │ Number of the selected patterns:     │"},
    {46, 0, kLightGrey, " │ Computer's performance: (%)          │"},
    {47, 0, kLightGrey, " └──────────────────────────────────────┘"},
    // The letters of the keys that do the same as the buttons.
    {13, 69, kYellow, "S"},
    {24, 73, kYellow, ">"},
    {26, 73, kYellow, "<"},
    {46, 14, kYellow, "p"},
});
// clang-format on

constexpr std::array<uint8_t, 5> kListColumns = {2, 9, 15, 20, 28};
// The widths leave out the vertical lines of the table: RECORD covers cells 2 to 7, the line
// stands in cell 8, and ERASE starts at 9.
constexpr std::array<uint8_t, 5> kListWidths = {6, 5, 4, 7, 32};

// The index in the table is the field number. The list comes first, column by column: column 3,
// row 5 is entry 12 * 3 + 5 = 41, at screen row 36, cells 20 to 26.
constexpr HotspotTable makeHotspotTable() {
  HotspotTable table{};
  for (uint8_t c = 0; c < 5; ++c) {
    for (uint8_t r = 0; r < kListRows; ++r) {
      table[12 * c + r] = {static_cast<uint8_t>(kFirstListRow + r), kListColumns[c],
                           kListWidths[c]};
    }
  }
  table[kFieldCompareHeader] = {29, 20, 7};
  table[kFieldExit] = {4, 69, 6};
  table[kFieldHelp] = {8, 69, 6};
  table[kFieldSignal] = {12, 69, 6};
  table[kFieldSource] = {13, 69, 6};
  table[kFieldLineIn] = {15, 69, 6};
  table[kFieldCd] = {16, 69, 6};
  table[kFieldMic] = {17, 69, 6};
  table[kFieldVolumeUp] = {24, 69, 6};
  table[kFieldVolumeDown] = {26, 69, 6};
  table[kFieldPerformance] = {46, 3, 27};
  table[kFieldScrollUp] = {30, 0, 1};
  table[kFieldScrollDown] = {43, 0, 1};
  for (uint8_t i = 0; i < kListRows; ++i) {
    table[kFieldScrollCell0 + i] = {static_cast<uint8_t>(kFirstListRow + i), 0, 1};
  }
  // The two buttons stay in the table all the time; the mouse handler heeds them only while a
  // question is open.
  table[kFieldYes] = {kYesButton.row, kYesButton.column, kYesButton.width};
  table[kFieldNo] = {kNoButton.row, kNoButton.column, kNoButton.width};
  return table;
}

bool isListField(uint8_t entry) {
  return entry < kListFields;
}
// The split into column and row holds for entries below 60: 41 gives column 3 and row 5, and
// listField puts them together again. The COMPARE header, 60, would give a column 5 that does not
// exist, so isListField is asked first where other fields can occur.
uint8_t listColumn(uint8_t entry) {
  return entry / kListRows;
}
uint8_t listRow(uint8_t entry) {
  return entry % kListRows;
}
uint8_t listField(uint8_t column, uint8_t row) {
  return static_cast<uint8_t>(kListRows * column + row);
}

// Where the menu goes next; each way into it is a step of one loop, so that
// the actions that leave and re-enter the menu do not pile up on the stack.
enum class MenuStep : uint8_t {
  Open,          // openMainMenu without the mode set
  OpenWithMode,  // openMainMenu with it
  AfterScreen,   // back from the help or performance screen
  Enter,         // enterMainMenu
  Resume,        // resumeMainMenu
  Loop,          // menuLoop, bar as it is
  LoopWithBar,   // menuLoop, bar toggled first
};

// The bar must come off while cursorField still names the old field, and go on after the redraw,
// which writes the list cells plain. In any other order an inverted field would be left behind or
// the new one would lose its bar.
void moveTo(Program& p, MenuPosition target) {
  toggleCursorBar(p);
  const bool scrolled = target.firstShown != p.ui.firstShown;
  p.ui.cursorField = target.field;
  p.ui.firstShown = target.firstShown;
  if (scrolled) drawPatternList(p);
  toggleCursorBar(p);
}

}  // namespace

// The bar moves within the twelve rows first; at the edge it stays and the list scrolls under it.
// The result may equal the start, as for Up in the RECORD column on row 0 with slot 1 on top;
// moveTo then toggles the bar off and on again in place.
std::optional<MenuPosition> moveCursor(MenuPosition from, uint8_t scan) {
  const uint8_t field = from.field;
  const uint8_t first = from.firstShown;
  const auto stay = [&](uint8_t f) { return MenuPosition{f, first}; };
  // Both scroll steps are clamped, so firstShown stays within 1 to 244 and the twelve rows never
  // reach beyond slots 1 to 255.
  const auto up = MenuPosition{field, static_cast<uint8_t>(first > 1 ? first - 1 : 1)};
  const auto down = MenuPosition{
      field, static_cast<uint8_t>(first < kLastFirstShown ? first + 1 : kLastFirstShown)};

  if (isListField(field)) {
    const uint8_t c = listColumn(field);
    const uint8_t r = listRow(field);
    switch (scan) {
      case kScanUp:
        if (r > 0) return stay(field - 1);
        // COMPARE is the one column whose header can hold the bar, so Up stops there before a
        // further Up scrolls the list.
        if (c == kColumnCompare) return stay(kFieldCompareHeader);
        return up;
      case kScanDown:
        if (r < kListRows - 1) return stay(field + 1);
        return down;
      case kScanLeft:
        // Left and Right wrap within the row: Left from field 5 goes to the remark field 48 + 5 =
        // 53, and Right from there returns to 5.
        return stay(c > 0 ? field - kListRows : listField(kColumnRemark, r));
      case kScanRight:
        return stay(c < kColumnRemark ? field + kListRows : listField(kColumnRecord, r));
      case kScanPgUp:
        // A page up that would pass slot 1 stops there: 13 goes to 1 by the plain step, 5 by the
        // clamp. With slot 1 already on top, the bar jumps to the top row instead.
        if (first == 1) return stay(listField(c, 0));
        if (first <= kListRows) return MenuPosition{field, 1};
        return MenuPosition{field, static_cast<uint8_t>(first - kListRows)};
      case kScanPgDn:
        // The mirror of PgUp: 231 goes to 243, anything from 232 to 243 goes to 244, and at 244
        // the bar drops to the bottom row.
        if (first >= kLastFirstShown) return stay(listField(c, kListRows - 1));
        if (first >= kLastFirstShown - kListRows) return MenuPosition{field, kLastFirstShown};
        return MenuPosition{field, static_cast<uint8_t>(first + kListRows)};
      case kScanHome:
        return MenuPosition{listField(c, 0), 1};
      case kScanEnd:
        return MenuPosition{listField(c, kListRows - 1), kLastFirstShown};
      default:
        return std::nullopt;
    }
  }

  const uint8_t remarkTop = listField(kColumnRemark, 0);
  // The header counts as standing above the list: Up scrolls, Down enters the COMPARE column, and
  // the sideways keys enter the top row of the neighbouring columns. Home and the page keys do
  // nothing here.
  if (field == kFieldCompareHeader) {
    switch (scan) {
      case kScanUp:
        return up;
      case kScanDown:
        return stay(listField(kColumnCompare, 0));
      case kScanLeft:
        return stay(listField(kColumnPlay, 0));
      case kScanRight:
        return stay(remarkTop);
      case kScanEnd:
        return MenuPosition{listField(kColumnCompare, kListRows - 1), kLastFirstShown};
      default:
        return std::nullopt;
    }
  }
  // No movement key leads from the list to EXIT or HELP; the bar gets there by Esc, F1 or a click.
  // The way back is the top remark field.
  if (field == kFieldExit) {
    switch (scan) {
      case kScanUp:
        return stay(remarkTop);
      case kScanDown:
        return stay(kFieldHelp);
      case kScanLeft:
      case kScanRight:
        return stay(remarkTop);
      default:
        return std::nullopt;
    }
  }
  // HELP
  switch (scan) {
    // Whatever field is left is treated as HELP. This holds because dispatch accepts no clicked
    // field above 62.
    case kScanUp:
      return stay(kFieldExit);
    case kScanDown:
    case kScanLeft:
    case kScanRight:
      return stay(remarkTop);
    default:
      return std::nullopt;
  }
}

// Works like the Up and Down keys, except that the top row of the COMPARE column scrolls at once
// instead of climbing to the header. With the bar outside the list, the bar stays and the list
// scrolls. An arrow other than scroll-up counts as scroll-down.
MenuPosition scrollArrow(MenuPosition from, uint8_t arrow) {
  const bool listField = isListField(from.field);
  const uint8_t r = listRow(from.field);
  if (arrow == kFieldScrollUp) {
    if (listField && r > 0) return {static_cast<uint8_t>(from.field - 1), from.firstShown};
    return {from.field, static_cast<uint8_t>(from.firstShown > 1 ? from.firstShown - 1 : 1)};
  }
  if (listField && r < kListRows - 1)
    return {static_cast<uint8_t>(from.field + 1), from.firstShown};
  return {from.field, static_cast<uint8_t>(from.firstShown < kLastFirstShown ? from.firstShown + 1
                                                                             : kLastFirstShown)};
}

const HotspotTable kHotspotTable = makeHotspotTable();
// Each slot is chosen so that drawPatternList puts the scroll mark on the clicked cell: cell 3
// gives 65, and 65 / 21 is 3; cell 11 gives 235, and 235 / 21 is 11.
const std::array<uint8_t, kListRows> kScrollBarSlots = {1,   22,  43,  65,  86,  107,
                                                        128, 150, 171, 192, 213, 235};

// The number depends on the present firstShown, so a result is stale once the list has scrolled.
// At the last page it reaches 244 + 11 = 255.
FieldPattern fieldPattern(const Program& p, uint8_t entry) {
  const uint8_t r = listRow(entry < kListFields ? entry : kListFields - 1);
  const auto n = static_cast<PatternNumber>(p.ui.firstShown + r);
  return {r, n, p.library.patterns.exists.test(n)};
}

// Inverts the field named by cursorField at this moment. A second call on unchanged cells takes
// the bar off again, which is why cursorField may change only while the bar is off.
void toggleCursorBar(Program& p) {
  const Hotspot& bar = kHotspotTable[p.ui.cursorField];
  invertCells(p, bar.row, bar.column, bar.width);
}

namespace {

void writeNumber(Program& p, uint16_t value, uint8_t width, uint8_t row, uint8_t column,
                 uint8_t colour) {
  // The largest value, 65535, has five digits, so the buffer has room for it.
  uint8_t digits[6];
  const uint8_t length = formatNumber(value, width, false, digits);
  writeText(p, digits, length, row, column, colour);
}

// The slot number is written three times, as the label of the RECORD, ERASE and PLAY fields. White
// marks a slot that holds a pattern.
void drawListRow(Program& p, uint8_t r) {
  const PatternLibrary& library = p.library.patterns;
  const auto n = static_cast<PatternNumber>(p.ui.firstShown + r);
  const auto row = static_cast<uint8_t>(kFirstListRow + r);
  const bool exists = library.exists.test(n);
  const uint8_t colour = exists ? kWhite : kLightGrey;
  for (const uint8_t column : {4, 10, 15}) writeNumber(p, n, 3, row, column, colour);
  if (library.selected.test(n)) {
    writeText(p, "Yes", row, 22, kWhite);
  } else {
    // The trailing blank wipes the last letter of an earlier "Yes".
    writeText(p, "No ", row, 22, kLightGrey);
  }
  writeText(p, library.remark(n).cells.data(), kRemarkCells, row, 28, colour);
  writeText(p, library.creationText(n).text.data(), kTimeStampLength, row, 61, kLightGrey);
}

// Rewrites the COMPARE header as well, white once something is selected. That header is also a
// cursor field, so moveTo and drawMenuFrame toggle the bar on after this has run.
void drawCounters(Program& p) {
  const PatternLibrary& library = p.library.patterns;
  const uint16_t selected = library.selected.count();
  writeNumber(p, library.exists.count(), 3, 44, 36, kWhite);
  writeNumber(p, selected, 3, 45, 36, kWhite);
  writeText(p, "COMPARE", 29, 20, selected > 0 ? kWhite : kLightGrey);
  // Several patterns are compared only with the wide instructions, so a
  // figure for them means nothing without those.
  if (selected == 0 || (selected > 1 && p.hw.mmxPresent == 0)) {
    writeText(p, " ---", 46, 35, kWhite);
  } else {
    // The table starts with the figure for one pattern, hence the minus one. The test above has
    // already ruled out zero, which would index before the start.
    writeNumber(p, shownPercent(p.engine.performanceTable[selected - 1u]), 4, 46, 35, kWhite);
  }
}

}  // namespace

void drawPatternList(Program& p) {
  hidePointer(p);
  for (uint8_t r = 0; r < kListRows; ++r) drawListRow(p, r);
  for (uint8_t r = 0; r < kListRows; ++r) {
    writeText(p, std::string_view("\xB1", 1), static_cast<uint8_t>(kFirstListRow + r), 0,
              kLightGrey);
  }
  // Dividing by 21 spreads the range over the twelve cells: slot 1 gives cell 0 and the last
  // position, 244, gives cell 11.
  writeText(p, std::string_view("\xDB", 1),
            static_cast<uint8_t>(kFirstListRow + p.ui.firstShown / 21), 0, kLightGrey);
  showPointer(p);
  drawCounters(p);
}

// The fixed texts hold blank list rows and a sample volume, so the live values are written after
// them. The bar goes on last, over the finished cells, and must not be showing on the screen
// beforehand.
void drawMenuFrame(Program& p) {
  for (const FixedText& text : kTitleLine) writeFixedText(p, text);
  for (const FixedText& text : kMenuTexts) writeFixedText(p, text);
  drawPatternList(p);
  showVolume(p);
  showSource(p);
  toggleCursorBar(p);
}

void drawOscilloscopeFrame(Program& p) {
  drawPixelRun(p, 12, 18, 469, RunDirection::Horizontal, kLightBlue, true);
  drawPixelRun(p, 12, 275, 469, RunDirection::Horizontal, kLightBlue, true);
  drawPixelRun(p, 12, 18, 257, RunDirection::Vertical, kLightBlue, true);
  drawPixelRun(p, 481, 18, 257, RunDirection::Vertical, kLightBlue, true);
  // Pixel row 147 is where drawOscilloscopeTrace puts a sample of zero.
  drawPixelRun(p, 12, 147, 469, RunDirection::Horizontal, kLightBlue, true);
}

// Works column by column, taking away the old point before setting the new one, so the trace never
// vanishes as a whole. The old rows come from p.ui.traceRows, which must match what is on the
// screen or stray points remain.
void drawOscilloscopeTrace(Program& p) {
  int16_t* samples = scopeBuffer(p);
  lowPassFilter(p.engine.filter, samples, kScopeSamples);
  for (uint16_t i = 0; i < kScopeSamples; ++i) {
    const auto x = static_cast<uint16_t>(kScopeFirstX + i);
    // A grid dot under the old point is put back; bit 0 is set in the grid's
    // colour 9 and in the trace's colour 11 over it, clear in 10 and black.
    const uint16_t oldY = p.ui.traceRows[i];
    putPixel(p, x, oldY, pixelBit0(p, x, oldY) ? kLightBlue : kBlack);
    // Maps the 16-bit range to 256 pixel rows: -32768 gives 19, 0 gives 147 and 32767 gives 274,
    // just inside the frame lines at 18 and 275.
    const auto y = static_cast<uint16_t>(19 + (samples[i] + 32768) / 256);
    p.ui.traceRows[i] = y;
    putPixel(p, x, y, pixelBit0(p, x, y) ? kLightCyan : kLightGreen);
  }
}

// Does no menu work itself; it leaves an event word or a flag for the loop that is waiting. The
// order of the tests matters: a waited-for click comes first, then the barred corner, then the
// fields.
void menuMouseHandler(Program& p, uint16_t events, uint16_t /*buttons*/, uint16_t x, uint16_t y) {
  const bool pressed = (events & pc::kMouseLeftPressed) != 0;
  // This click ends a wait, such as the one in editRemark, and is used up by it, wherever the
  // pointer stands. It does not also press the field beneath.
  if (p.ui.clickWait == 1 && pressed) {
    p.ui.clickWait = 0;
    return;
  }
  if (x <= kScopeRight && y <= kScopeBottom) {
    // Out along the shorter way, so that the pointer never covers the trace,
    // which is drawn without hiding it.
    if (kScopeRight - x >= kScopeBottom - y) {
      p.pc.mouse().setPosition(x, kScopeBottom);
    } else {
      p.pc.mouse().setPosition(kScopeRight, y);
    }
    return;
  }
  if (!pressed) return;

  // A text cell is 8 pixels wide and 10 high: x = 560, y = 45 is row 4, column 70, which lies in
  // EXIT.
  const uint16_t row = y / 10;
  const uint16_t column = x / 8;
  uint8_t entry = 0;
  // The first match wins, so fields must not overlap. Running off the end means that the click hit
  // no field.
  for (; entry < kHotspotCount; ++entry) {
    const Hotspot& h = kHotspotTable[entry];
    if (h.row == row && h.column <= column && column < h.column + h.width) break;
  }
  if (entry == kHotspotCount) return;

  // While a question is open, clicks become flags instead of events, and the rest of the menu is
  // dead to the mouse.
  if (p.ui.yesNoState & kYesNoOpen) {
    if (entry == kFieldYes) p.ui.yesNoState |= kYesClicked;
    if (entry == kFieldNo) p.ui.yesNoState |= kNoClicked;
    return;
  }
  if (entry == kFieldSignal || entry == kFieldSource) {
    postKeyEvent(p, 'S');
  } else if (entry >= kFieldLineIn && entry <= kFieldMic) {
    // The menu's "S" steps on to the clicked source and shows it.
    const auto clicked = static_cast<uint8_t>(entry - kFieldLineIn);
    // Stores the source before the clicked one, since "S" adds one modulo 3: a click on LineIn, 0,
    // stores 2, and the step brings it to 0. This relies on the three fields standing in the order
    // of the source values.
    p.settings.source = static_cast<SignalSource>((clicked + 2) % 3);
    postKeyEvent(p, 'S');
  } else if (entry == kFieldVolumeUp) {
    postKeyEvent(p, '>');
  } else if (entry == kFieldVolumeDown) {
    postKeyEvent(p, '<');
  } else if (entry == kFieldPerformance) {
    postKeyEvent(p, 'p');
  } else if (entry <= kFieldHelp) {
    // A click on another field just brings the bar there; a click on the field under the bar acts
    // as Enter. So EXIT cannot be triggered by one stray click from elsewhere.
    if (entry == p.ui.cursorField) {
      postKeyEvent(p, 13);
    } else {
      postMouseEvent(p, kEventHotspot, entry);
    }
  } else if (entry >= kFieldScrollCell0 && entry < kFieldScrollCell0 + kListRows) {
    postMouseEvent(p, kEventScrollCell, static_cast<uint8_t>(entry - kFieldScrollCell0));
  } else if (entry == kFieldScrollUp || entry == kFieldScrollDown) {
    postMouseEvent(p, kEventScrollArrow, entry);
  }
}

namespace {

MenuStep startComparison(Program& p) {
  // Tested before the sound card is paused: the capture is still running, so putting the bar back
  // and returning to the bare loop is enough.
  if (p.library.patterns.selected.count() == 0) {
    toggleCursorBar(p);
    return MenuStep::Loop;
  }
  pauseSoundCard(p);
  const CompareOutcome outcome = runComparison(p, false);
  // A quit request stops the run as Esc does; the way out is then the user's.
  if (p.pc.quitRequested()) userExit(p);
  return outcome == CompareOutcome::Esc ? MenuStep::OpenWithMode : MenuStep::Open;
}

// Is entered with the bar off, and each branch has to leave it on or answer with LoopWithBar.
// Resume is chosen where the mixer settings and the monitor capture must be set up again, Loop
// where they still stand.
MenuStep activateListField(Program& p, uint8_t field) {
  const FieldPattern slot = fieldPattern(p, field);
  switch (listColumn(field)) {
    case kColumnRecord:
      switch (recordPattern(p, slot.number)) {
        case RecordOutcome::Declined:
          toggleCursorBar(p);
          return MenuStep::Loop;
        case RecordOutcome::Recorded:
          drawPatternList(p);
          break;
        case RecordOutcome::Failed:
          break;
      }
      // The list redraw leaves the field plain, so the bar goes on here.
      toggleCursorBar(p);
      return MenuStep::Resume;
    case kColumnErase:
      if (erasePattern(p, slot.number)) drawPatternList(p);
      toggleCursorBar(p);
      return MenuStep::Loop;
    case kColumnPlay:
      // The bar goes back on before playing, so that it shows during playback and both ways out
      // find it in place.
      toggleCursorBar(p);
      if (!slot.exists) return MenuStep::Loop;
      playPattern(p, slot.number);
      return MenuStep::Resume;
    case kColumnCompare: {
      const PatternLibrary& library = p.library.patterns;
      // Refused means that one more mark would exceed the limit. Removing a mark is still allowed
      // at the limit, and an empty slot does not count as refused.
      const bool refused = slot.exists && !library.selected.test(slot.number) &&
                           library.selected.count() >= kMaxSelected;
      // The refusal is shown with the bar already back on.
      if (refused) toggleCursorBar(p);
      if (toggleMark(p, slot.number)) drawPatternList(p);
      if (!refused) toggleCursorBar(p);
      // The capture handler copies a waiting key into the event word; the
      // key that answered the refusal is not meant for the menu.
      if (refused) p.ui.pendingKey = 0;
      return MenuStep::Loop;
    }
    default:
      // The remark column. The list is redrawn from the stored remark afterwards, which also
      // leaves the field plain for the bar.
      editRemark(p, slot.number, slot.row);
      drawPatternList(p);
      return MenuStep::LoopWithBar;
  }
}

// Takes the bar off for whichever action follows; from here on, that action or the step it answers
// with puts it back. Help and a comparison run need nothing more, since their steps draw the whole
// menu again.
MenuStep activate(Program& p) {
  toggleCursorBar(p);
  const uint8_t field = p.ui.cursorField;
  if (field == kFieldExit) userExit(p);
  if (field == kFieldHelp) {
    pauseSoundCard(p);
    showHelpScreen(p);
    return MenuStep::AfterScreen;
  }
  if (field == kFieldCompareHeader) return startComparison(p);
  return activateListField(p, field);
}

// Acts on one event of the event word. Answers where the menu goes next.
MenuStep dispatch(Program& p, uint16_t event) {
  // For a key, the low byte is the character and the high byte the scan code; for a mouse event,
  // they are the event kind and the field, cell or arrow.
  const auto low = static_cast<uint8_t>(event & 0xFFu);
  const auto high = static_cast<uint8_t>(event >> 8);
  const MenuPosition here{p.ui.cursorField, p.ui.firstShown};
  switch (low) {
    case kEventExtendedKey:
      // F1 brings the bar to HELP without opening it, as Esc below does with EXIT; Enter is still
      // needed.
      if (high == kScanF1) {
        moveTo(p, {kFieldHelp, here.firstShown});
      } else if (const auto target = moveCursor(here, high)) {
        moveTo(p, *target);
      }
      return MenuStep::Loop;
    case kEventHotspot:
      if (high <= kFieldHelp) moveTo(p, {high, here.firstShown});
      return MenuStep::Loop;
    case kEventScrollCell:
      // The range test guards the table access, as the value comes straight from the event word.
      if (high < kListRows) moveTo(p, {here.field, kScrollBarSlots[high]});
      return MenuStep::Loop;
    case kEventScrollArrow:
      if (high == kFieldScrollUp || high == kFieldScrollDown) moveTo(p, scrollArrow(here, high));
      return MenuStep::Loop;
    case pc::kCharEsc:
      moveTo(p, {kFieldExit, here.firstShown});
      return MenuStep::Loop;
    case pc::kCharEnter:
      return activate(p);
    case 'p':
    case 'P':
      // The bar is not toggled off here, because AfterScreen clears the whole display and draws it
      // afresh.
      pauseSoundCard(p);
      showPerformanceScreen(p);
      return MenuStep::AfterScreen;
    case '>':
    case '.':
      // At either end of the range the key does nothing, so the unsigned volume cannot wrap below
      // 0.
      if (p.settings.volume < kMaxVolume) {
        ++p.settings.volume;
        showVolume(p);
      }
      return MenuStep::Loop;
    case '<':
    case ',':
      if (p.settings.volume > 0) {
        --p.settings.volume;
        showVolume(p);
      }
      return MenuStep::Loop;
    case 'S':
    case 's':
      p.settings.source =
          static_cast<SignalSource>((static_cast<uint8_t>(p.settings.source) + 1) % 3);
      showSource(p);
      return MenuStep::Loop;
    default:
      return MenuStep::Loop;
  }
}

// The loop proper; returns when an action leaves it for another way in.
MenuStep runLoop(Program& p) {
  for (;;) {
    // Cleared before the wait, so that the loop waits for a new block. Events are looked at only
    // after one has arrived, so the capture must be running whenever this loop is entered.
    p.sound.blockReady = 0;
    p.pc.sti();
    while (p.sound.blockReady == 0) {
      // A quit request is also noticed here when it ended a remark edit, which returns to the menu
      // as after Enter.
      if (p.pc.quitRequested()) userExit(p);
      p.pc.idle();
    }
    drawOscilloscopeTrace(p);
    const uint16_t event = takePendingKey(p);
    if (event == 0) continue;
    // The event word holds a copy of the key, so the key itself has to be dropped or it would be
    // acted on again. Keys typed ahead go with it.
    discardKeys(p);
    const MenuStep next = dispatch(p, event);
    if (next != MenuStep::Loop) return next;
  }
}

// The cases are ordered so that a fuller entry falls through into the lesser ones. A step that has
// run its loop starts over with the answer.
[[noreturn]] void runMenu(Program& p, MenuStep step) {
  for (;;) {
    switch (step) {
      case MenuStep::OpenWithMode:
        setGraphicsScreen(p);
        [[fallthrough]];
      case MenuStep::Open:
        // Row 350 lies below the oscilloscope corner, which ends at 276, so the pointer starts
        // where it is allowed to be.
        if (p.hw.mousePresent != 0) p.pc.mouse().setPosition(320, 350);
        drawMenuFrame(p);
        showPointer(p);
        step = MenuStep::Enter;
        continue;
      case MenuStep::AfterScreen:
        clearDisplayMemory(p);
        drawMenuFrame(p);
        showPointer(p);
        [[fallthrough]];
      case MenuStep::Enter:
        dspReset(p);
        drawOscilloscopeFrame(p);
        // Needed after the screen was drawn afresh, as the remembered points are gone. Resume
        // skips this on purpose: there the old trace is still visible and must be erased from its
        // true rows.
        for (uint16_t& row : p.ui.traceRows) row = kTraceRest;
        [[fallthrough]];
      case MenuStep::Resume:
        // The settings go to the mixer before the capture starts, so the first block is already
        // taken from the chosen source at the chosen volume.
        applyMixerSettings(p);
        startMonitorCapture(p);
        step = runLoop(p);
        continue;
      case MenuStep::LoopWithBar:
        // For callers that come with the bar off; toggling with the bar on would remove it.
        toggleCursorBar(p);
        [[fallthrough]];
      case MenuStep::Loop:
        step = runLoop(p);
        continue;
    }
  }
}

}  // namespace

void openMainMenu(Program& p, bool setMode) {
  runMenu(p, setMode ? MenuStep::OpenWithMode : MenuStep::Open);
}
void enterMainMenu(Program& p) {
  runMenu(p, MenuStep::Enter);
}
void resumeMainMenu(Program& p) {
  runMenu(p, MenuStep::Resume);
}
void menuLoop(Program& p, bool redrawBar) {
  runMenu(p, redrawBar ? MenuStep::LoopWithBar : MenuStep::Loop);
}
