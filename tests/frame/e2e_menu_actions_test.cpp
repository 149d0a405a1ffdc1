// Main-menu actions with the whole program running: the remark editor, erase,
// marking, the mouse, and the user exit.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "e2e_menu_fixture.h"
#include "pc/sound_blaster.h"

namespace {

std::string bytesAt(const std::vector<uint8_t>& file, size_t at, size_t count) {
  return {file.begin() + static_cast<std::ptrdiff_t>(at),
          file.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

TEST_F(MenuE2eTest, RemarkTypedInRussianForAnEmptySlotGoesIntoItsFirstRecording) {
  // PLAY row 0 -> Right, Right: REMARK row 0; two Downs: row 2, slot 3.
  // In RUS mode "ghbdtnn" and one Backspace add "привет" to the remark.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key Right
    1.7 key Right
    1.9 key Down
    2.1 key Down
    2.5 key Enter
    3.0 key F9
    3.3 shot editing.png
    3.5 type ghbdtnn
    5.2 key Backspace
    5.6 shot erased.png
    6.0 key Enter
    6.5 key Left
    6.7 key Left
    6.9 key Left
    7.1 key Left
    7.5 key Enter
    12.0 key Esc
    12.3 key Enter
    30 quit
  )");
  EXPECT_EQ(code, 0);
  const uint8_t privet[] = {0xAF, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2};
  const auto file = readHostFile("patterns\\patt003.wav");
  ASSERT_EQ(file.size(), 37164u);
  // The editor appends to the slot's default remark.
  EXPECT_EQ(bytesAt(file, 37112, 32), "Pattern-003" +
                                          std::string(reinterpret_cast<const char*>(privet), 6) +
                                          std::string(15, '\0'));
  EXPECT_EQ(file.back(), 17);
  // The mode stays as the user left it.
  EXPECT_EQ(p().ui.keyboardMode & 1, 1);

  const Shot editing = loadShot("editing.png");
  EXPECT_TRUE(textShows(editing, 45, 54, "LAT/", 7));
  EXPECT_TRUE(textShows(editing, 45, 58, "RUS", 15));
  EXPECT_TRUE(textShows(editing, 45, 62, "{", 7));
  EXPECT_TRUE(textShows(editing, 45, 63, "F9", 14));
  // After Backspace the emptied cell is blank and carries the text cursor.
  const Shot erased = loadShot("erased.png");
  EXPECT_TRUE(textShows(erased, 33, 28, "Pattern-003привет", 14));
  EXPECT_TRUE(cellShows(erased, 33, 45, ' ', 15, 15)) << "the text cursor on the emptied cell";
}

TEST_F(MenuE2eTest, EraseWithYesRemovesTheFileAndTheCheckDirectory) {
  plantPattern(2, "Kettle");
  std::filesystem::create_directories(dir_ / "checks" / "check002");
  std::ofstream(dir_ / "checks" / "check002" / "03070907.wav") << "old";
  // PLAY row 0 -> Left: ERASE row 0; Down: row 1, slot 2.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key Left
    1.7 key Down
    2.0 key Enter
    2.4 shot question.png
    2.6 key Enter
    3.2 shot erased.png
    3.5 key Esc
    3.8 key Enter
    20 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(hostExists("patterns\\patt002.wav"));
  EXPECT_FALSE(hostExists("checks\\check002"));
  EXPECT_FALSE(p().library.patterns.exists.test(2));
  const Shot question = loadShot("question.png");
  EXPECT_TRUE(textShows(question, 44, 46, "ERASE Existing Pattern-002 ?", 12));
  const Shot erased = loadShot("erased.png");
  EXPECT_TRUE(textShows(erased, 32, 28, "Pattern-002", 7));
  EXPECT_TRUE(textShows(erased, 44, 36, "  0", 15));
}

TEST_F(MenuE2eTest, AThirteenthMarkIsRefusedWithItsMessage) {
  for (uint8_t n = 1; n <= 13; ++n) {
    char remark[8];
    std::snprintf(remark, sizeof remark, "P%u", n);
    plantPattern(n, remark);
  }
  // PLAY row 0 -> Right: COMPARE row 0; PgDn shows slot 13 in row 0.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key Right
    1.7 key PgDn
    2.0 key Enter
    2.4 shot refused.png
    2.8 key x
    3.2 shot after.png
    3.5 key Esc
    3.8 key Enter
    20 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(p().library.patterns.selected.count(), 12);
  EXPECT_FALSE(p().library.patterns.selected.test(13));
  const Shot refused = loadShot("refused.png");
  EXPECT_TRUE(textShows(refused, 44, 43, "You may mark only up to 12 patterns.", 12));
  EXPECT_TRUE(textShows(refused, 46, 54, "Press any key", 12));
  const Shot after = loadShot("after.png");
  EXPECT_TRUE(textShows(after, 44, 43, std::string(36, ' '), 7));
  // The bar is back on the field, the slot still unmarked: "No " inverted.
  EXPECT_TRUE(textShows(after, 31, 22, "No ", 8, 15));
}

TEST_F(MenuE2eTest, FirstClickMovesTheBarAndTheSecondActivates) {
  // HELP's cell (8, 70); a click on "Mic." (17, 70) while LineIn is chosen.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 click 560 85
    2.0 shot moved.png
    2.5 click 560 85
    3.0 shot help.png
    3.5 key Space
    4.0 click 560 175
    4.5 shot mic.png
    5.0 key Esc
    5.3 key Enter
    20 quit
  )");
  EXPECT_EQ(code, 0);
  const Shot moved = loadShot("moved.png");
  EXPECT_TRUE(textShows(moved, 8, 69, " HELP ", 8, 15));
  EXPECT_TRUE(textShows(moved, 31, 15, "  1", 7)) << "the bar left PLAY of row 0";
  const Shot help = loadShot("help.png");
  EXPECT_TRUE(textShows(help, 2, 38, "HELP", 15));
  const Shot mic = loadShot("mic.png");
  EXPECT_TRUE(textShows(mic, 17, 69, " Mic. ", 15));
  EXPECT_TRUE(textShows(mic, 15, 69, "LineIn", 7));
  EXPECT_EQ(p().settings.source, SignalSource::Mic);
}

TEST_F(MenuE2eTest, CompareWithNothingMarkedDoesNothing) {
  // PLAY row 0 -> Right: COMPARE row 0; Up: the COMPARE header.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key Right
    1.7 key Up
    2.0 key Enter
    2.5 shot still.png
    3.0 key Esc
    3.3 key Enter
    20 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(hostExists("listing.lst"));
  const Shot still = loadShot("still.png");
  EXPECT_TRUE(textShows(still, 29, 20, "COMPARE", 8, 15)) << "the bar is back on the header";
  EXPECT_TRUE(textShows(still, 0, 32, "*** ECHOVANE ***", 9));
}

TEST_F(MenuE2eTest, AQuitRequestInTheMenuTakesTheUserExit) {
  const uint8_t code = run(R"(
    0.5 key Space
    2.0 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(textRow(20), "Exit by User with ERRORLEVEL=0");
  for (uint8_t r = 0x04; r <= 0x46; ++r) {
    EXPECT_EQ(machine_->soundBlaster().mixerRegister(r), mixerAtStart_[r - 0x04]) << int(r);
  }
}

}  // namespace

namespace {

TEST_F(MenuE2eTest, AComparisonStartedFromTheMenuReturnsToItAfterEsc) {
  plantPattern(1, "Ramp");
  // PLAY row 0 -> Right: COMPARE row 0; Up: the COMPARE header, white now.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key Right
    1.7 key Up
    2.0 key Enter
    3.0 shot running.png
    4.0 key Esc
    5.0 shot back.png
    5.5 key Esc
    5.8 key Enter
    30 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(textRow(20), "Exit by User with ERRORLEVEL=0");
  const Shot running = loadShot("running.png");
  EXPECT_FALSE(textShows(running, 28, 1, "┌──────┬─────┬────┬", 7)) << "the compare screen is up";
  const Shot back = loadShot("back.png");
  EXPECT_TRUE(textShows(back, 28, 1, "┌──────┬─────┬────┬───────┬", 7));
  EXPECT_TRUE(textShows(back, 29, 20, "COMPARE", 0, 15)) << "the bar is still on the header";
  EXPECT_TRUE(textShows(back, 31, 28, "Ramp", 15));
}

}  // namespace
