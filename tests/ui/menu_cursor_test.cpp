// The main menu's cursor movements and scroll arrows, row by row of their
// tables, and the remark editor's key map.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/main_menu.h"
#include "ui/remark_editor.h"

// gtest finds PrintTo through the argument's namespace, so it stands outside the unnamed one. The
// int casts make byte-sized values print as numbers, not characters.
void PrintTo(const MenuPosition& m, std::ostream* os) {
  *os << "{field " << int(m.field) << ", first " << int(m.firstShown) << "}";
}

namespace {

// Bare scan codes, without the character byte: 72 is 0x48, the high byte of the Up key word.
constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
constexpr uint8_t kPgUp = 73, kPgDn = 81, kHome = 71, kEnd = 79;

// List field of column c (0 RECORD .. 4 REMARK) and row r.
constexpr uint8_t field(uint8_t c, uint8_t r) {
  // Twelve rows to a column give fields 0 to 59, so field(4, 7) is 55. The cases below use 60 for
  // the header above column 3, 61 for Exit and 62 for Help.
  return static_cast<uint8_t>(12 * c + r);
}

struct MoveCase {
  std::string name;
  MenuPosition from;
  uint8_t scan;
  // Empty means the key does nothing in that field. This differs from a move that ends where it
  // began, such as Up on row 0 with slot 1 shown first, which still returns a position.
  std::optional<MenuPosition> to;
};

class CursorMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMove, FollowsTheTable) {
  const MoveCase& c = GetParam();
  EXPECT_EQ(moveCursor(c.from, c.scan), c.to);
}

// A page is 12 rows and the first shown slot stays within 1 to 244. PgDn from 231 gives 243, while
// 233 would give 245 and stops at 244; PgUp from 14 gives 2, while 12 would give 0 and stops at 1.
// Once the list cannot page further, the same key moves the cursor to the edge row instead.
const MoveCase kMoves[] = {
    {"PgDnFrom233", {field(0, 3), 233}, kPgDn, MenuPosition{field(0, 3), 244}},
    {"PgDnFrom232", {field(0, 3), 232}, kPgDn, MenuPosition{field(0, 3), 244}},
    {"PgDnFrom231", {field(0, 3), 231}, kPgDn, MenuPosition{field(0, 3), 243}},
    {"PgDnOnLastPageGoesToRow11", {field(2, 4), 244}, kPgDn, MenuPosition{field(2, 11), 244}},
    {"PgUpFrom12", {field(1, 6), 12}, kPgUp, MenuPosition{field(1, 6), 1}},
    {"PgUpFrom13", {field(1, 6), 13}, kPgUp, MenuPosition{field(1, 6), 1}},
    {"PgUpFrom14", {field(1, 6), 14}, kPgUp, MenuPosition{field(1, 6), 2}},
    {"PgUpOnFirstPageGoesToRow0", {field(4, 9), 1}, kPgUp, MenuPosition{field(4, 0), 1}},
    {"LeftOnRecordWrapsToRemark", {field(0, 7), 50}, kLeft, MenuPosition{field(4, 7), 50}},
    {"RightOnRemarkWrapsToRecord", {field(4, 7), 50}, kRight, MenuPosition{field(0, 7), 50}},
    {"LeftOneColumn", {field(3, 2), 50}, kLeft, MenuPosition{field(2, 2), 50}},
    {"UpOneRow", {field(1, 5), 9}, kUp, MenuPosition{field(1, 5 - 1), 9}},
    {"UpOnRow0ScrollsUp", {field(1, 0), 9}, kUp, MenuPosition{field(1, 0), 8}},
    {"UpOnRow0AtTopStays", {field(1, 0), 1}, kUp, MenuPosition{field(1, 0), 1}},
    {"UpOnCompareRow0GoesToHeader", {field(3, 0), 9}, kUp, MenuPosition{60, 9}},
    {"DownOnRow11ScrollsDown", {field(2, 11), 9}, kDown, MenuPosition{field(2, 11), 10}},
    {"DownOnRow11AtBottomStays", {field(2, 11), 244}, kDown, MenuPosition{field(2, 11), 244}},
    {"HomeGoesToSlot1Row0", {field(2, 5), 100}, kHome, MenuPosition{field(2, 0), 1}},
    {"EndGoesToLastPageRow11", {field(2, 5), 100}, kEnd, MenuPosition{field(2, 11), 244}},
    {"EndOnCompareHeader", {60, 100}, kEnd, MenuPosition{field(3, 11), 244}},
    {"HeaderUpScrolls", {60, 100}, kUp, MenuPosition{60, 99}},
    {"HeaderDown", {60, 100}, kDown, MenuPosition{field(3, 0), 100}},
    {"HeaderLeft", {60, 100}, kLeft, MenuPosition{field(2, 0), 100}},
    {"HeaderRight", {60, 100}, kRight, MenuPosition{field(4, 0), 100}},
    {"HeaderPgUpNothing", {60, 100}, kPgUp, std::nullopt},
    {"HeaderHomeNothing", {60, 100}, kHome, std::nullopt},
    {"ExitUpToRemarkRow0", {61, 100}, kUp, MenuPosition{field(4, 0), 100}},
    {"ExitDownToHelp", {61, 100}, kDown, MenuPosition{62, 100}},
    {"ExitLeft", {61, 100}, kLeft, MenuPosition{field(4, 0), 100}},
    {"ExitEndNothing", {61, 100}, kEnd, std::nullopt},
    {"HelpUpToExit", {62, 100}, kUp, MenuPosition{61, 100}},
    {"HelpDownToRemarkRow0", {62, 100}, kDown, MenuPosition{field(4, 0), 100}},
    {"HelpPgDnNothing", {62, 100}, kPgDn, std::nullopt},
};

// gtest builds test names from these strings, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Menu, CursorMove, ::testing::ValuesIn(kMoves),
                         [](const auto& instance) { return instance.param.name; });

// Here 71 is the up arrow and 72 the down arrow. They are not scan codes: to moveCursor 71 is Home
// and 72 is Up.
TEST(ScrollArrow, MovesInsideTheListAndScrollsAtItsEdges) {
  EXPECT_EQ(scrollArrow({field(1, 5), 9}, 71), (MenuPosition{field(1, 4), 9}));
  EXPECT_EQ(scrollArrow({field(1, 0), 9}, 71), (MenuPosition{field(1, 0), 8}));
  EXPECT_EQ(scrollArrow({field(1, 0), 1}, 71), (MenuPosition{field(1, 0), 1}));
  // Outside the list the arrow scrolls at once and leaves the cursor where it is, while the Up key
  // on field 61 would move the cursor into the list.
  EXPECT_EQ(scrollArrow({61, 9}, 71), (MenuPosition{61, 8}));
  EXPECT_EQ(scrollArrow({field(1, 5), 9}, 72), (MenuPosition{field(1, 6), 9}));
  EXPECT_EQ(scrollArrow({field(1, 11), 9}, 72), (MenuPosition{field(1, 11), 10}));
  // The lower limit holds here too: at 244 nothing moves, but a position is still returned.
  EXPECT_EQ(scrollArrow({60, 244}, 72), (MenuPosition{60, 244}));
}

TEST(HotspotTable, ListFieldsAndButtonsStandWhereTheScreenShowsThem) {
  // The table is indexed by the same field numbers as the cursor. Row r of the list stands on
  // screen row 31 + r, so row 11 is on 42.
  EXPECT_EQ(kHotspotTable[field(0, 0)].row, 31);
  EXPECT_EQ(kHotspotTable[field(4, 11)].row, 42);
  EXPECT_EQ(kHotspotTable[field(4, 11)].column, 28);
  EXPECT_EQ(kHotspotTable[field(4, 11)].width, 32);
  EXPECT_EQ(kHotspotTable[field(3, 5)].column, 20);
  EXPECT_EQ(kHotspotTable[67].row, 17);
  EXPECT_EQ(kHotspotTable[84].row, 42);
  EXPECT_EQ(kHotspotTable[86].column, 62);
}

TEST(RemarkKeyMap, RussianModeTranslatesAndLatinModeKeepsTheKeys) {
  const std::string typed = "ghbdtn";
  // The letters on the same keys of a Russian keyboard, in code page 866. Its small letters are
  // split, with 0xAF followed by 0xE0, so no fixed offset could turn one set into the other.
  const uint8_t privet[] = {0xAF, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2};
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(mapRemarkKey(static_cast<uint8_t>(typed[i]), true), privet[i]) << typed[i];
    EXPECT_EQ(mapRemarkKey(static_cast<uint8_t>(typed[i]), false), typed[i]);
  }
  // These characters come out unchanged even in Russian mode, so digits and common signs can be
  // typed without switching.
  for (const char same : std::string(" !%()*+-0123456789=\\_")) {
    EXPECT_EQ(mapRemarkKey(static_cast<uint8_t>(same), true), static_cast<uint8_t>(same));
  }
  // 0xFC is the numero sign and 0xF0 the capital Yo of code page 866; neither is an ASCII
  // character.
  EXPECT_EQ(mapRemarkKey('#', true), 0xFC);
  EXPECT_EQ(mapRemarkKey('~', true), 0xF0);
  EXPECT_EQ(mapRemarkKey('@', true), '"');
  // 0xA0 is already a Russian letter in code page 866, so a key that arrives translated is not
  // mapped a second time.
  EXPECT_EQ(mapRemarkKey(0xA0, true), 0xA0);  // codes above 126 stay as they came
}

}  // namespace
