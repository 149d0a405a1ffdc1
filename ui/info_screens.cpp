/*
 * Shows two full-page texts, the help and the performance table, each until a key, a click or a
 * quit request. The wording sits in tables of fixed texts that carry their own place and colour,
 * and the screens write them row by row. The help is fixed text throughout, while the performance
 * screen first runs the test and then fills the table's last column from the engine's results.
 * Both clear display memory and hide the pointer before they write, and both return with their
 * page still showing and the pointer not restored.
 */
#include "ui/info_screens.h"

#include <array>
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/performance_test.h"
#include "frame/program.h"
#include "pc/video_bios.h"
#include "ui/code_page.h"
#include "ui/event_word.h"
#include "ui/screen.h"
#include "ui/screen_texts.h"

namespace {

// clang-format off
constexpr std::array<FixedText, 34> kHelpTexts = {{
    {2, 38, kWhite, "HELP"},
    {6, 2, kLightBlue, "It is possible to create up to 255 sound patterns (PCM,6144 Hz, 3 sec, MONO"},
    {7, 2, kLightBlue, "each one).  And up to 12 patterns can simultaneously be compared to signal"},
    {8, 2, kLightBlue, "from a Microphone, CD or Linear input of a sound card.  During the signal"},
    {9, 2, kLightBlue, "is comparing, the screen show correlation between the input signal and"},
    {10, 2, kLightBlue, "appropriate pattern.  After exceeding a preset threshold, the coincidence"},
    {11, 2, kLightBlue, "is recorded - time, date and remark of the concurrent pattern are written"},
    {12, 2, kLightBlue, "to the listing.lst log file."},
    {13, 2, kLightBlue, "Also, it is possible to add a recording check.  Any matched pattern will be"},
    {14, 2, kLightBlue, "saved in the CheckXXX subdirectory, for later review.  When a pattern is"},
    {15, 2, kLightBlue, "deleted or replaced, the corresponding subdirectory is deleted. In Auto-Exit"},
    {16, 2, kLightBlue, "mode, the program will finish with return code (ERRORLEVEL) set to the"},
    {17, 2, kLightBlue, "pattern number which was matched, (1..255). Exit from the program by the"},
    {18, 2, kLightBlue, "user (e.g. by pressing Esc) always has return code 0 (ERRORLEVEL=0)."},
    {19, 2, kLightBlue, "By analysing this return code it is possible to take a decision about"},
    {20, 2, kLightBlue, "starting other programs, see readme.txt for more.     The reliability of"},
    {21, 2, kLightBlue, "comparison in many respects depends on character of the pattern. Therefore"},
    {22, 2, kLightBlue, "read carefully the recommendations regarding the choice of the patterns in"},
    {23, 2, kLightBlue, "readme.txt file."},
    {28, 2, kLightBlue, "  Возможно создание до 255 звуковых эталонов (PCM,6144 Гц,3 сек,МОНО каждый)."},
    {29, 2, kLightBlue, "До 12-ти из которых одновременно могут сравниваться с входным сигналом от"},
    {30, 2, kLightBlue, "микрофона, CD, или линейного входа звуковой карты. При сравнении сигналов на"},
    {31, 2, kLightBlue, "экран выводятся графики корреляции (степени \"похожести\") входного сигнала и"},
    {32, 2, kLightBlue, "соответствующего эталона. При превышении заданного порога (Threshold) фикси-"},
    {33, 2, kLightBlue, "руется совпадение.  Время, дата и ремарка совпавшего эталона записываются в"},
    {34, 2, kLightBlue, "файл listing.lst.  При необходимости можно включить также и запись провероч-"},
    {35, 2, kLightBlue, "ных-check файлов (для каждого сравниваемого эталона создается своя CheckXXX"},
    {36, 2, kLightBlue, "директория). При удалении или перезаписи эталона эта директория уничтожается."},
    {37, 2, kLightBlue, "  В режиме Авто-Выхода программа завершается с кодом возврата (ERRORLEVEL),"},
    {38, 2, kLightBlue, "равным номеру совпавшего эталона [1..255].  При выходе по инициативе пользо-"},
    {39, 2, kLightBlue, "вателя ERRORLEVEL=0. Анализируя этот код возврата можно принимать решения о"},
    {40, 2, kLightBlue, "запуске различных программ (см. readme файл)."},
    {41, 2, kLightBlue, "  Достоверность сравнения во многом зависит от характера эталона. Поэтому"},
    {42, 2, kLightBlue, "внимательно ознакомьтесь с рекомендациями по выбору эталона в readme файле."},
}};
// clang-format on

// The table as it stands after its separators are drawn; rows 9 and 13..25
// share one separator line.
// clang-format off
constexpr std::array<FixedText, 22> kPerformanceTable = {{
    {6, 8, kLightGrey, "┌───────────────────┬───────┬───────────┬──────────┬───────────┐"},
    {7, 8, kLightGrey, "│     Comparison    │Pentium│Pentium MMX│ AMD K6-2 │   This    │"},
    {8, 8, kLightGrey, "│         of        │133 Mhz│  200 Mhz  │ 333 Mhz  │ Computer  │"},
    {9, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {10, 8, kLightGrey, "│        One pattern│ 111 % │           │          │           │"},
    {11, 8, kLightGrey, "├───────────────────┼───────┤           │          │           │"},
    {12, 8, kLightGrey, "│up to Five patterns│ ----- │   187 %   │   246 %  │           │"},
    {13, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {14, 8, kLightGrey, "│       Six patterns│ ----- │   140 %   │   209 %  │           │"},
    {15, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {16, 8, kLightGrey, "│     Seven patterns│ ----- │   103 %   │   181 %  │           │"},
    {17, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {18, 8, kLightGrey, "│     Eight patterns│ ----- │    81 %   │   157 %  │           │"},
    {19, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {20, 8, kLightGrey, "│      Nine patterns│ ----- │    73 %   │   140 %  │           │"},
    {21, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {22, 8, kLightGrey, "│       Ten patterns│ ----- │    66 %   │   125 %  │           │"},
    {23, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {24, 8, kLightGrey, "│    Eleven patterns│ ----- │    60 %   │   113 %  │           │"},
    {25, 8, kLightGrey, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {26, 8, kLightGrey, "│    Twelve patterns│ ----- │    55 %   │   104 %  │           │"},
    {27, 8, kLightGrey, "└───────────────────┴───────┴───────────┴──────────┴───────────┘"},
}};
// clang-format on

// clang-format off
constexpr std::array<FixedText, 13> kPerformanceTexts = {{
    {30, 9, kLightBlue, "The test shows the real computers performance in % of needed."},
    {31, 7, kLightBlue, "The lowest acceptable performance is considered as 100%. WHEN THE"},
    {32, 7, kLightBlue, "PERFORMANCE VALUE IS < 100 % COMPARISON RESULT WILL BE UNRELIABLE."},
    {33, 9, kLightBlue, "The performance of the comparison calculations can be reduced"},
    {34, 7, kLightBlue, "considerably by any active application, therefore it is very"},
    {35, 7, kLightBlue, "important to close all applications and disable screen savers"},
    {36, 7, kLightBlue, "before the comparison start."},
    {38, 9, kLightBlue, "Тест показывает производительность компьютера в % от необходимой"},
    {39, 7, kLightBlue, "для разного числа сравниваемых эталонов. Она должна быть более 100%."},
    {40, 7, kLightBlue, "ЕСЛИ ПРОИЗВОДИТЕЛЬНОСТЬ МЕНЕЕ 100% - РЕЗУЛЬТАТЫ СРАВНЕНИЯ БУДУТ НЕ"},
    {41, 7, kLightBlue, "ВЕРНЫ. Производительность могут значительно уменьшить параллельно"},
    {42, 7, kLightBlue, "работающие приложения. Поэтому важно закрыть их, а также отключить"},
    {43, 7, kLightBlue, "screen saver, до начала сравнения."},
}};
// clang-format on

// Rows of the performance table in the order they are drawn: the body first,
// then the separators between the MMX rows.
constexpr std::array<uint8_t, 22> kTableDrawOrder = {6,  7,  8,  9,  10, 11, 12, 14, 16, 18, 20,
                                                     22, 24, 26, 27, 13, 15, 17, 19, 21, 23, 25};

// Both screens end with this prompt; row 45 lies below the last text row of either, 42 in the help
// and 43 on the performance screen.
constexpr FixedText kPressAnyKey = {45, 33, kWhite, "Press any key"};

void writeTitleLine(Program& p) {
  for (const FixedText& text : kTitleLine) writeFixedText(p, text);
}

// Finds a line by its screen row, not its index: row 6 is entry 0. The table holds each row from 6
// to 27, so every entry of kTableDrawOrder is found; a row outside that range would give the top
// border, which is then drawn at its own row 6.
const FixedText& tableRow(uint8_t row) {
  for (const FixedText& text : kPerformanceTable) {
    if (text.row == row) return text;
  }
  return kPerformanceTable.front();
}

// A measured value: the number right-aligned in columns 62..65, "%" at 67.
void writePercent(Program& p, uint8_t row, uint16_t value) {
  // A uint16_t has at most five decimal digits, so six bytes are enough for the number at width 4.
  uint8_t digits[6];
  // The value passes through shownPercent first, as in writePerformanceField, so this table and
  // the compare screen turn a measured value into a shown one in the same way.
  const uint8_t length = formatNumber(shownPercent(value), 4, false, digits);
  writeText(p, digits, length, row, 62, kWhite);
  writeText(p, "%", row, 67, kWhite);
}

}  // namespace

void showHelpScreen(Program& p) {
  clearDisplayMemory(p);
  hidePointer(p);
  writeTitleLine(p);
  for (const FixedText& text : kHelpTexts) {
    // Stopping here relies on the table being sorted by row: the English lines end at row 23 and
    // the Russian ones start at 28. An English line placed after them would be missed.
    if (text.row > 23) break;
    writeFixedText(p, text);
  }
  // The rule between the two languages is one character repeated.
  setTextCursor(p, 25, 15);
  // The BIOS writes from the cursor position, so the cursor must be set first. Fifty characters
  // from column 15 fill columns 15..64 of row 25, in the gap between the two texts.
  p.pc.video().writeCharAttr('_', 0, kLightGrey, 50);
  for (const FixedText& text : kHelpTexts) {
    if (text.row > 23) writeFixedText(p, text);
  }
  writeFixedText(p, kPressAnyKey);
  // The wait starts by discarding typed keys, so a key pressed while the page was being drawn does
  // not close it.
  waitKeyOrClick(p);
}

void showPerformanceScreen(Program& p) {
  hidePointer(p);
  clearDisplayMemory(p);
  writeTitleLine(p);
  // While the test runs only the title is shown; keys typed meanwhile must not
  // close the screen before the user has seen it.
  performanceTest(p);
  discardKeys(p);

  writeUtf8(p, "PERFORMANCE", 3, 34, kWhite);
  writeUtf8(p, "(average, without scrolling the diagrams)", 4, 19, kLightGrey);
  // Each of the 22 rows is drawn once. The whole grey table has to stand before the white headings
  // and the results, which are written over its last column.
  for (const uint8_t row : kTableDrawOrder) writeFixedText(p, tableRow(row));
  // Eleven characters fill columns 60..70 exactly, between the borders at 59 and 71. The padding
  // blanks matter: a longer or shifted text would overwrite a border.
  writeUtf8(p, "   This    ", 7, 60, kWhite);
  writeUtf8(p, " Computer  ", 8, 60, kWhite);

  // The index is the number of patterns less one: table[0] holds the result for one pattern and
  // table[11] the result for twelve.
  const auto& table = p.engine.performanceTable;
  if (p.hw.mmxPresent == 0) {
    // Without MMX only the single-pattern row gets a figure, since the compare screen too has the
    // first place alone free of the MMX notice.
    writePercent(p, 10, table[0]);
    // The step of 2 keeps to the rows with a pattern count, 12, 14 and so on to 26, and passes
    // over the separators on the odd rows between them.
    for (uint8_t row = 12; row <= 26; row += 2) writeUtf8(p, "MMX request", row, 60, kWhite);
  } else {
    // Row 12 stands for one to five patterns, row 26 for twelve.
    for (uint8_t n = 5; n <= 12; ++n) {
      // For n = 5 this writes table[4] on row 12, for n = 8 table[7] on row 18 and for n = 12
      // table[11] on row 26. Row 10 stays blank in this branch, as it does in the two MMX columns
      // beside it.
      writePercent(p, static_cast<uint8_t>(12 + 2 * (n - 5)), table[n - 1]);
    }
  }
  // These lines start at row 30, below the table's bottom border on row 27, so they can be written
  // after the results without touching them.
  for (const FixedText& text : kPerformanceTexts) writeFixedText(p, text);
  writeFixedText(p, kPressAnyKey);
  // A quit request ends this wait as well, and nothing is returned to tell the cases apart, so a
  // caller that must act on a quit has to ask for it itself.
  waitKeyOrClick(p);
}
