// The fixed texts that the start-up, the exits, the library's prompts and
// the start of a run put on the screen, in tables by screen that read like
// the screen itself. The folders that show them call a primitive with the
// table's entry.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/code_page.h"
#include "ui/screen.h"
#include "version.h"

struct Program;

// Writes the entry with `number`'s three digits in place of the first XXX
// of its text, in one write; an entry without XXX is written as it stands.
// The texts that carry a number are plain ASCII, so the XXX stands in the
// same cells as in the text.
void writeWithNumber(Program& p, const FixedText& text, uint8_t number);
// Blanks the cells the entry's text takes, in kMessageBlankColour.
void blankText(Program& p, const FixedText& text);

// Text attribute bit 7 in text mode: the cell blinks.
inline constexpr uint8_t kTextBlink = 0x80;

// The title line of the main menu, the help page and the performance table.
inline constexpr std::array<FixedText, 2> kTitleLine = {{
    {0, 32, kLightBlue, "*** ECHOVANE ***"},
    {0, 76, kLightBlue, "v" EV_VERSION},
}};

// Text mode: the start-up report ---------------------------------------------
// Written in this order: the version shows normal, the name bright.
inline constexpr std::array<FixedText, 3> kBanner = {{
    {1, 21, kLightGrey, "Echovane  v" EV_VERSION},
    {3, 17, kLightGrey, "Sound Blaster 16 compatibility is requested !"},
    {1, 21, kWhite, "Echovane  "},
}};
// The report's labels: each ends with "= " so that every '=' stands in
// column 23 and the values begin in column 25. The value is written at the
// cursor, which is left right after the label.
inline constexpr FixedText kMouseLabel = {6, 1, kLightGrey, "Detect:         Mouse = "};
inline constexpr FixedText kMmxLabel = {7, 11, kLightGrey, "MMX support = "};
inline constexpr FixedText kCardLabel = {8, 6, kLightGrey, "Sound Blaster 16 = Present"};
inline constexpr FixedText kVersionLabel = {9, 11, kLightGrey, "DSP version = "};
inline constexpr FixedText kBaseLabel = {10, 10, kLightGrey, "Base Address = "};
inline constexpr FixedText kIrqLabel = {11, 19, kLightGrey, "IRQ = "};
inline constexpr FixedText kDma8Label = {12, 13, kLightGrey, "DMA 8-bit = "};
inline constexpr FixedText kDma16Label = {13, 12, kLightGrey, "DMA 16-bit = "};
inline constexpr FixedText kVdsLabel = {14, 2, kLightGrey, "Virtual DMA Services = "};
inline constexpr std::array<FixedText, 3> kVdsWarning = {{
    {15, 1, kLightGrey, "WARNING: It is nesesary to include these strings in CONFIG.SYS file:"},
    {16, 21, kLightGrey, "DEVICE=C:\\path\\HIMEM.SYS"},
    {17, 21, kLightGrey, "DEVICE=C:\\path\\EMM386.EXE D=48 NOEMS"},
}};
// The warning's colours, painted over it: "WARNING:" blinks, and the rest
// runs on to row 17, column 69.
inline constexpr uint8_t kVdsWarningWordAttribute = kTextBlink | kLightRed;
inline constexpr uint8_t kVdsWarningAttribute = kLightRed;
// The values teletyped after the labels, at the cursor.
inline constexpr std::string_view kPresent = "Present";
inline constexpr std::string_view kNotPresent = "Not Present";
// The colour of every text teletyped into the report.
inline constexpr uint8_t kReportColour = kLightGrey;
inline constexpr FixedText kStartupSoundPrompt = {24, 15, kWhite,
                                                  "After hearing the voise Press any key, please"};

// Text mode: the exits ----------------------------------------------------------
inline constexpr std::array<FixedText, 2> kFileErrorTexts = {{
    {12, 12, kLightRed, "*** File I/O Error - Disk full or Write-Protected ! ***"},
    {14, 33, kWhite, "Press any key"},
}};
inline constexpr FixedText kUserExitText = {20, 0, kLightGrey, "Exit by User with ERRORLEVEL=0"};
// Each XXX is the matched pattern's number.
inline constexpr std::array<FixedText, 4> kAutoExitTexts = {{
    {20, 0, kLightGrey, "Coincidence with the Pattern-"},
    {20, 29, kWhite, "XXX"},
    {21, 1, kLightGrey, "Auto-Exit with ERRORLEVEL="},
    {21, 27, kWhite, "XXX"},
}};
inline constexpr std::array<FixedText, 2> kOrderedPatternErrorTexts = {{
    {12, 20, kLightGrey, "The ordered Patterns file(s) do not exist."},
    {13, 21, kLightGrey, "Check /pX,X,. option in command string."},
}};

// The main menu's message area, rows 44..47 ------------------------------------
// XXX is the slot's number. A message is blanked in light grey when it goes.
inline constexpr uint8_t kMessageBlankColour = kLightGrey;
inline constexpr FixedText kMarkLimitText = {44, 43, kLightRed,
                                             "You may mark only up to 12 patterns."};
inline constexpr FixedText kMarkLimitKey = {46, 54, kLightRed, "Press any key"};
inline constexpr FixedText kEraseQuestion = {44, 46, kLightRed, "ERASE Existing Pattern-XXX ?"};
inline constexpr FixedText kReplaceQuestion = {44, 46, kLightRed, "REPLACE Existing Pattern-XXX ?"};
inline constexpr FixedText kRecordingText = {47, 48, kWhite, "Pattern-XXX is RECORDING.."};
inline constexpr FixedText kPlayingText = {47, 48, kWhite, "Pattern-XXX is PLAYING..."};
inline constexpr FixedText kSilentCardText = {47, 48, kLightRed, "Sound card gave no end of sound"};
inline constexpr FixedText kSilentCardKey = {46, 54, kLightRed, "Press any key"};
// The transfer's progress bar: 30 cells of light shade that fill up.
inline constexpr uint8_t kBarRow = 45, kBarColumn = 45, kBarCells = 30;
inline constexpr uint8_t kBarColour = kWhite;

// The graphics screen at the start of a run -----------------------------------
inline constexpr FixedText kPleaseWaitText = {15, 27, kLightGrey, "Please Wait Few Seconds..."};
// XXX is the refused pattern's number.
inline constexpr std::array<FixedText, 3> kRefusalTexts = {{
    {14, 18, kLightRed, "Sorry, but Your Pattern-XXX is not acceptable."},
    {15, 11, kLightRed, "So, RECORD a new pattern, please (try increase the volume)."},
    {23, 33, kWhite, "Press any key"},
}};
