// The help page, the performance screen and the main menu as screenshots:
// every fixed text in its cells, at its row and column, in its colour.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_menu_fixture.h"
#include "version.h"

namespace {

// One run of text in a single colour, placed by its first character cell, with rows and columns
// counted from 0. A screen row that changes colour needs several entries: row 13 of the menu frame
// is "│" at 68 in colour 7, "S" at 69 in 14 and "OURCE│" at 70 in 7. Cells that no entry covers
// are left unchecked, so a table can leave out whatever varies between runs.
struct Line {
  int row, column, colour;
  // Columns count characters, not bytes, and a box-drawing character fills one cell. The 52
  // characters that start at column 8 in row 7 of the performance page end at column 59, so the
  // next entry starts at 60.
  std::string text;
};

// clang-format off
const std::vector<Line> kHelpPage = {
    {0, 32, 9, "*** ECHOVANE ***"},
    {0, 76, 9, "v" EV_VERSION},
    {2, 38, 15, "HELP"},
    {6, 2, 9, "It is possible to create up to 255 sound patterns (PCM,6144 Hz, 3 sec, MONO"},
    {7, 2, 9, "each one).  And up to 12 patterns can simultaneously be compared to signal"},
    {8, 2, 9, "from a Microphone, CD or Linear input of a sound card.  During the signal"},
    {9, 2, 9, "is comparing, the screen show correlation between the input signal and"},
    {10, 2, 9, "appropriate pattern.  After exceeding a preset threshold, the coincidence"},
    {11, 2, 9, "is recorded - time, date and remark of the concurrent pattern are written"},
    {12, 2, 9, "to the listing.lst log file."},
    {13, 2, 9, "Also, it is possible to add a recording check.  Any matched pattern will be"},
    {14, 2, 9, "saved in the CheckXXX subdirectory, for later review.  When a pattern is"},
    {15, 2, 9, "deleted or replaced, the corresponding subdirectory is deleted. In Auto-Exit"},
    {16, 2, 9, "mode, the program will finish with return code (ERRORLEVEL) set to the"},
    {17, 2, 9, "pattern number which was matched, (1..255). Exit from the program by the"},
    {18, 2, 9, "user (e.g. by pressing Esc) always has return code 0 (ERRORLEVEL=0)."},
    {19, 2, 9, "By analysing this return code it is possible to take a decision about"},
    {20, 2, 9, "starting other programs, see readme.txt for more.     The reliability of"},
    {21, 2, 9, "comparison in many respects depends on character of the pattern. Therefore"},
    {22, 2, 9, "read carefully the recommendations regarding the choice of the patterns in"},
    {23, 2, 9, "readme.txt file."},
    {28, 2, 9, "  Возможно создание до 255 звуковых эталонов (PCM,6144 Гц,3 сек,МОНО каждый)."},
    {29, 2, 9, "До 12-ти из которых одновременно могут сравниваться с входным сигналом от"},
    {30, 2, 9, "микрофона, CD, или линейного входа звуковой карты. При сравнении сигналов на"},
    {31, 2, 9, "экран выводятся графики корреляции (степени \"похожести\") входного сигнала и"},
    {32, 2, 9, "соответствующего эталона. При превышении заданного порога (Threshold) фикси-"},
    {33, 2, 9, "руется совпадение.  Время, дата и ремарка совпавшего эталона записываются в"},
    {34, 2, 9, "файл listing.lst.  При необходимости можно включить также и запись провероч-"},
    {35, 2, 9, "ных-check файлов (для каждого сравниваемого эталона создается своя CheckXXX"},
    {36, 2, 9, "директория). При удалении или перезаписи эталона эта директория уничтожается."},
    {37, 2, 9, "  В режиме Авто-Выхода программа завершается с кодом возврата (ERRORLEVEL),"},
    {38, 2, 9, "равным номеру совпавшего эталона [1..255].  При выходе по инициативе пользо-"},
    {39, 2, 9, "вателя ERRORLEVEL=0. Анализируя этот код возврата можно принимать решения о"},
    {40, 2, 9, "запуске различных программ (см. readme файл)."},
    {41, 2, 9, "  Достоверность сравнения во многом зависит от характера эталона. Поэтому"},
    {42, 2, 9, "внимательно ознакомьтесь с рекомендациями по выбору эталона в readme файле."},
    {25, 15, 7, std::string(50, '_')},
    {45, 33, 15, "Press any key"},
};
// clang-format on

// clang-format off
const std::vector<Line> kPerformancePage = {
    {0, 32, 9, "*** ECHOVANE ***"},
    {3, 34, 15, "PERFORMANCE"},
    {4, 19, 7, "(average, without scrolling the diagrams)"},
    {6, 8, 7, "┌───────────────────┬───────┬───────────┬──────────┬───────────┐"},
    {7, 8, 7, "│     Comparison    │Pentium│Pentium MMX│ AMD K6-2 │"},
    {7, 60, 15, "   This    "},
    {7, 71, 7, "│"},
    {8, 8, 7, "│         of        │133 Mhz│  200 Mhz  │ 333 Mhz  │"},
    {8, 60, 15, " Computer  "},
    {8, 71, 7, "│"},
    {9, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {10, 8, 7, "│        One pattern│ 111 % │           │          │"},
    {11, 8, 7, "├───────────────────┼───────┤           │          │           │"},
    {12, 8, 7, "│up to Five patterns│ ----- │   187 %   │   246 %  │"},
    {13, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {14, 8, 7, "│       Six patterns│ ----- │   140 %   │   209 %  │"},
    {15, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {16, 8, 7, "│     Seven patterns│ ----- │   103 %   │   181 %  │"},
    {17, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {18, 8, 7, "│     Eight patterns│ ----- │    81 %   │   157 %  │"},
    {19, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {20, 8, 7, "│      Nine patterns│ ----- │    73 %   │   140 %  │"},
    {21, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {22, 8, 7, "│       Ten patterns│ ----- │    66 %   │   125 %  │"},
    {23, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {24, 8, 7, "│    Eleven patterns│ ----- │    60 %   │   113 %  │"},
    {25, 8, 7, "├───────────────────┼───────┼───────────┼──────────┼───────────┤"},
    {26, 8, 7, "│    Twelve patterns│ ----- │    55 %   │   104 %  │"},
    {27, 8, 7, "└───────────────────┴───────┴───────────┴──────────┴───────────┘"},
    {30, 9, 9, "The test shows the real computers performance in % of needed."},
    {31, 7, 9, "The lowest acceptable performance is considered as 100%. WHEN THE"},
    {32, 7, 9, "PERFORMANCE VALUE IS < 100 % COMPARISON RESULT WILL BE UNRELIABLE."},
    {33, 9, 9, "The performance of the comparison calculations can be reduced"},
    {34, 7, 9, "considerably by any active application, therefore it is very"},
    {35, 7, 9, "important to close all applications and disable screen savers"},
    {36, 7, 9, "before the comparison start."},
    {38, 9, 9, "Тест показывает производительность компьютера в % от необходимой"},
    {39, 7, 9, "для разного числа сравниваемых эталонов. Она должна быть более 100%."},
    {40, 7, 9, "ЕСЛИ ПРОИЗВОДИТЕЛЬНОСТЬ МЕНЕЕ 100% - РЕЗУЛЬТАТЫ СРАВНЕНИЯ БУДУТ НЕ"},
    {41, 7, 9, "ВЕРНЫ. Производительность могут значительно уменьшить параллельно"},
    {42, 7, 9, "работающие приложения. Поэтому важно закрыть их, а также отключить"},
    {43, 7, 9, "screen saver, до начала сравнения."},
    {45, 33, 15, "Press any key"},
};
// clang-format on

// clang-format off
const std::vector<Line> kMenuFrame = {
    {0, 32, 9, "*** ECHOVANE ***"},
    {0, 76, 9, "v" EV_VERSION},
    {3, 68, 7, "┌──────┐"},
    {4, 68, 7, "│ EXIT │"},
    {5, 68, 7, "└──────┘"},
    {7, 68, 7, "┌──────┐"},
    {8, 68, 7, "│ HELP │"},
    {9, 68, 7, "└──────┘"},
    {11, 68, 7, "┌──────┐"},
    {12, 68, 7, "│SIGNAL│"},
    {13, 68, 7, "│"},
    {13, 69, 14, "S"},
    {13, 70, 7, "OURCE│"},
    {14, 68, 7, "├──────┤"},
    {15, 68, 7, "│"},
    {15, 69, 15, "LineIn"},
    {16, 69, 7, "  CD  "},
    {17, 69, 7, " Mic. │"},
    {18, 68, 7, "└──────┘"},
    {21, 68, 7, "│INPUT │"},
    {22, 68, 7, "│VOLUME│"},
    {24, 68, 7, "│ \x1E {"},
    {24, 73, 14, ">"},
    {24, 74, 7, "}│"},
    {25, 68, 7, "│ "},
    {25, 70, 15, "22"},
    {25, 72, 7, "/31│"},
    {26, 68, 7, "│ \x1F {"},
    {26, 73, 14, "<"},
    {27, 68, 7, "└──────┘"},
    {28, 1, 7, "┌──────┬─────┬────┬───────┬────────────────────────────────┬──────────────────┐"},
    {29, 0, 7, " │RECORD│ERASE│PLAY│"},
    {29, 20, 7, "COMPARE"},
    {29, 27, 7, "│             REMARK             │     CREATED      │"},
    {30, 0, 7, "\x1E├──────┼─────┼────┼───────┼────────────────────────────────┼──────────────────┤"},
    {31, 0, 7, "█│    1 │   1 │"},
    {31, 19, 7, "│  No   │Pattern-001"},
    {32, 0, 7, "▒│    2 │   2 │  2 │  No   │Pattern-002"},
    {42, 0, 7, "▒│   12 │  12 │ 12 │  No   │Pattern-012"},
    {42, 60, 7, "│                  │"},
    {43, 0, 7, "\x1F├──────┴─────┴────┴───────┴────────────┬───────────────────┴──────────────────┘"},
    {44, 0, 7, " │ Number of all existing patterns:"},
    {44, 36, 15, "  0"},
    {44, 39, 7, " │"},
    {45, 0, 7, " │ Number of the selected patterns:"},
    {45, 36, 15, "  0"},
    {46, 0, 7, " │ Computer's "},
    {46, 14, 14, "p"},
    {46, 15, 7, "erformance: (%)"},
    {46, 35, 15, " ---"},
    {47, 0, 7, " └──────────────────────────────────────┘"},
};
// clang-format on

class ScreensTest : public MenuE2eTest {
 protected:
  ::testing::AssertionResult shows(const Shot& shot, const std::vector<Line>& page) {
    // Stops at the first entry that differs, so a failure names one row even when more are wrong.
    // An empty page passes.
    for (const Line& line : page) {
      // The tables hold colours as plain ints, and the cast narrows them to the byte passed to
      // textShows. The values used run from 7 to 15, so nothing is lost.
      auto result =
          textShows(shot, line.row, line.column, line.text, static_cast<uint8_t>(line.colour));
      if (!result) return result << " at row " << line.row;
    }
    return ::testing::AssertionSuccess();
  }
  // The last column of a performance row: a measured value in white.
  ::testing::AssertionResult showsValue(const Shot& shot, int row, uint16_t value) {
    // A fast host measures five digits; the field shows at most 9999.
    char text[8];
    // The cap keeps the text at four characters, which with the terminating zero fits the buffer
    // and fills columns 62 to 65 exactly. 87 becomes "  87", and 12345 becomes "9999". The
    // explicit unsigned is needed because a uint16_t and an int literal would not deduce one type
    // for std::min.
    std::snprintf(text, sizeof text, "%4u", std::min<unsigned>(value, 9999));
    // The field is checked in pieces because its colours differ: blanks at 60 and 61, digits from
    // 62 to 65, a blank at 66, the percent sign at 67 and the border at 71. Each later check runs
    // only while the earlier ones passed, so the first mismatch is the one reported. Columns 68 to
    // 70 are not looked at.
    auto result = textShows(shot, row, 60, "  ", 7);
    if (result) result = textShows(shot, row, 62, text, 15);
    if (result) result = textShows(shot, row, 66, " ", 7);
    if (result) result = textShows(shot, row, 67, "%", 15);
    if (result) result = textShows(shot, row, 71, "│", 7);
    return result << " in row " << row;
  }
};

// No pattern is planted before the run, which is why the frame expects both counts to be 0 and the
// listed rows to say "No" under COMPARE. The shot is taken before Esc and Enter, which leave the
// program.
TEST_F(ScreensTest, MainMenuShowsItsFrameListAndFields) {
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 shot menu.png
    2.0 key Esc
    2.3 key Enter
    20 quit
  )");
  EXPECT_EQ(code, 0);
  const Shot menu = loadShot("menu.png");
  // The frame leaves out columns 15 to 18 of row 31: its first piece ends at column 14 and the
  // next starts at 19. Those four cells are the PLAY field under the cursor and have other
  // colours, so they are checked separately below. Row 32 has no cursor, so its PLAY field is part
  // of one long piece.
  EXPECT_TRUE(shows(menu, kMenuFrame));
  // The cursor bar on PLAY of row 0, its four cells inverted.
  EXPECT_TRUE(textShows(menu, 31, 15, "  1 ", 8, 15));
  // Empty remark cells show as dots (code 0).
  EXPECT_TRUE(cellShows(menu, 31, 39, 0x00, 7));
}

// F1 puts the bar on HELP and Enter opens the page. F5 stands for the "any key" that closes it, so
// help.png has to be taken before it and back.png after it.
TEST_F(ScreensTest, HelpPageShowsBothTextsAndReturnsToTheMenu) {
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key F1
    1.8 key Enter
    2.3 shot help.png
    2.6 key F5
    3.1 shot back.png
    3.5 key Esc
    3.8 key Enter
    20 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shows(loadShot("help.png"), kHelpPage));
  const Shot back = loadShot("back.png");
  // The six cells between the borders of the HELP box, columns 69 to 74, in the same inverted
  // colours as the cursor bar on PLAY in the menu test.
  EXPECT_TRUE(textShows(back, 8, 69, " HELP ", 8, 15)) << "the bar is on HELP again";
  // On the help page these cells hold the start of its first English line, at row 6, column 2.
  // Finding blanks in colour 0 shows that the page's text was wiped and not just drawn over where
  // the menu has something to show.
  EXPECT_TRUE(textShows(back, 6, 2, std::string(20, ' '), 0));
}

// The performance screen by its key (P or p), a shot of it, back to the main
// menu and out through EXIT.
std::string visitPerformanceScreen(const std::string& key) {
  // One script event per line, with the key under test spliced into the second. The shot at 2.5
  // must come before the Space at 3.0, which leaves the screen, and the figures must be ready by
  // then.
  return "0.5 key Space\n1.5 key " + key +
         "\n2.5 shot performance.png\n3.0 key Space\n3.5 key Esc\n3.8 key Enter\n20 quit\n";
}

// The figures depend on the speed of the host, so the test compares the screen with the program's
// own table and expects no particular speed.
TEST_F(ScreensTest, PerformanceScreenWithWideInstructionsShowsFiveToTwelvePatterns) {
  const uint8_t code = run(visitPerformanceScreen("P"));
  EXPECT_EQ(code, 0);
  const Shot shot = loadShot("performance.png");
  EXPECT_TRUE(shows(shot, kPerformancePage));
  // Entry n - 1 holds the figure for n patterns. It is read after the run, once the measurement
  // has filled it.
  const auto& table = p().engine.performanceTable;
  EXPECT_TRUE(textShows(shot, 10, 60, std::string(11, ' '), 7))
      << "one pattern is computed as five";
  // Values stand on every second row, with a border row between them: five patterns give row 12,
  // six give 14 and twelve give 12 + 2 * 7 = 26.
  for (int n = 5; n <= 12; ++n) EXPECT_TRUE(showsValue(shot, 12 + 2 * (n - 5), table[n - 1]));
}

// The same screens on a machine configured without MMX; the rest of the setup is inherited.
class ScalarScreensTest : public ScreensTest {
  void configure(pc::MachineConfig& config) override { config.mmx = false; }
};

// Uses the lower-case key, while the test with wide instructions uses the capital, so between them
// both forms are covered.
TEST_F(ScalarScreensTest, PerformanceScreenWithoutWideInstructionsAsksForThem) {
  const uint8_t code = run(visitPerformanceScreen("p"));
  EXPECT_EQ(code, 0);
  const Shot shot = loadShot("performance.png");
  EXPECT_TRUE(shows(shot, kPerformancePage));
  // Without MMX only the single-pattern figure is shown, from entry 0 of the table. With MMX this
  // same field is expected to be blank.
  EXPECT_TRUE(showsValue(shot, 10, p().engine.performanceTable[0]));
  // The eight rows for five to twelve patterns. The text is 11 characters long and so fills the
  // whole last column, 60 to 70, leaving no room for a leftover digit or percent sign.
  for (int row = 12; row <= 26; row += 2) {
    EXPECT_TRUE(textShows(shot, row, 60, "MMX request", 15)) << row;
  }
}

// On the manual clock the computation takes no machine time: every measured
// figure is the highest there is, five digits in fields of four.
class ManualClockScreensTest : public ScreensTest {
  void configure(pc::MachineConfig& config) override { config.clockMode = pc::ClockMode::Manual; }
};

TEST_F(ManualClockScreensTest, FiveDigitPercentagesShowAsNineThousandNineHundredNinetyNine) {
  const uint8_t code = run(visitPerformanceScreen("P"));
  EXPECT_EQ(code, 0);
  const auto& table = p().engine.performanceTable;
  for (int n = 5; n <= 12; ++n) {
    // Makes sure the cap is really exercised: with a figure of 9999 or less, the check below would
    // pass even if the screen never limited anything. Being an ASSERT, it ends the test at the
    // first figure that is too small.
    ASSERT_GT(table[n - 1], 9999) << n;
    // showsValue applies the same cap to its expected text, so each of these rows must read "9999"
    // whatever the exact figure in the table.
    EXPECT_TRUE(showsValue(loadShot("performance.png"), 12 + 2 * (n - 5), table[n - 1]));
  }
}

}  // namespace
