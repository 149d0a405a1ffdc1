/*
 * Drives the screen, cursor and key routines and then reads the outcome from the machine itself:
 * pixels out of the four planes, character and attribute bytes in text mode, or the VGA registers.
 * The graphics tests start from the mode and font that setGraphicsScreen loads, which gives 80 by
 * 48 cells of 8 by 10 pixels. The key and text mode tests use the plain fixture and skip that
 * step. Each test has its own machine, so no state passes between them.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"
#include "tests/ui/ui_fixture.h"

namespace {

class GraphicsScreen : public UiTest {
 protected:
  void SetUp() override { setGraphicsScreen(p); }

  // A pixel's colour has one bit in each plane. Comparing whole copies also catches a change in
  // cells that a test does not name.
  std::array<std::vector<uint8_t>, 4> planes() {
    std::array<std::vector<uint8_t>, 4> copy;
    for (int i = 0; i < 4; ++i) copy[i] = vga().planeCopy(i);
    return copy;
  }
};

// formatNumber is pure: a table of values and widths.
struct NumberCase {
  uint16_t value;
  // A minimum, not a limit, and the sign counts towards it: -5 in width 3 gets one blank, while
  // 123 in width 2 keeps its three digits.
  uint8_t width;
  bool isSigned;
  std::string text;
};

TEST(FormatNumber, PadsOnTheLeftAndNeverTruncates) {
  const NumberCase cases[] = {
      {0, 4, false, "   0"},
      {31, 2, false, "31"},
      {123, 2, false, "123"},
      {static_cast<uint16_t>(-5), 3, true, " -5"},
      {static_cast<uint16_t>(-5), 0, true, "-5"},
      {static_cast<uint16_t>(-5), 6, false, " 65531"},
      {65535, 0, false, "65535"},
      {0x8000, 1, true, "-32768"},
      {7, 0, false, "7"},
      {99, 5, true, "   99"},
  };
  for (const auto& c : cases) {
    // The longest text here has six characters, so a '#' follows every result and shows that not
    // even a terminating zero is written.
    std::array<uint8_t, 8> buffer;
    buffer.fill('#');
    const uint8_t n = formatNumber(c.value, c.width, c.isSigned, buffer.data());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + n), c.text) << c.value;
    EXPECT_EQ(buffer[n], '#') << "wrote past its text for " << c.value;
  }
}

TEST_F(GraphicsScreen, LoadsTheEightByTenFontForFortyEightRows) {
  EXPECT_EQ(machine.video().mode(), 0x12);
  EXPECT_EQ(machine.read8({0x40, 0x84}), 47);  // rows - 1
  writeText(p, "Ab", 47, 77, kWhite);
  EXPECT_TRUE(cellShows(47, 77, 'A', kWhite));
  EXPECT_TRUE(cellShows(47, 78, 'b', kWhite));
}

TEST_F(GraphicsScreen, InvertCellsTwiceRestoresAndOnceInvertsGreyText) {
  writeText(p, "Pattern-007", 20, 10, kLightGrey);
  const auto before = planes();

  invertCells(p, 20, 10, 11);
  const std::string text = "Pattern-007";
  // Inverting flips all four colour bits: light grey 7 becomes dark grey 8, and the black
  // background 0 becomes white 15.
  for (int i = 0; i < 11; ++i)
    EXPECT_TRUE(cellShows(20, 10 + i, static_cast<uint8_t>(text[i]), kDarkGrey, kWhite));
  EXPECT_TRUE(cellShows(20, 9, ' ', kBlack)) << "inverted a cell before the run";
  EXPECT_TRUE(cellShows(20, 21, ' ', kBlack)) << "inverted a cell after the run";

  invertCells(p, 20, 10, 11);
  EXPECT_EQ(planes(), before);
}

TEST_F(GraphicsScreen, InvertCursorCellInvertsTheCellAtTheTextCursor) {
  writeText(p, "x", 3, 4, kYellow);
  setTextCursor(p, 3, 4);
  invertCursorCell(p);
  EXPECT_TRUE(cellShows(3, 4, 'x', 15 - kYellow, kWhite));
}

TEST_F(GraphicsScreen, WriteTextActsOnReturnAndLineFeed) {
  const uint8_t text[] = {'A', 'B', 13, 10, 'C', 'D'};
  writeText(p, text, sizeof text, 5, 10, kWhite);
  EXPECT_TRUE(cellShows(5, 10, 'A', kWhite));
  EXPECT_TRUE(cellShows(5, 11, 'B', kWhite));
  // Return goes to column 0, not to the column where the text began, so C lands at (6, 0) and (6,
  // 10) stays empty.
  EXPECT_TRUE(cellShows(6, 0, 'C', kWhite));
  EXPECT_TRUE(cellShows(6, 1, 'D', kWhite));
  EXPECT_TRUE(cellShows(6, 10, ' ', kBlack));
}

TEST_F(GraphicsScreen, WriteTextWrapsPastColumn79) {
  // 239 characters are the 79 cells left on row 28 from column 1, then two full rows of 80.
  std::vector<uint8_t> text(239);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
  writeText(p, text.data(), static_cast<uint16_t>(text.size()), 28, 1, kLightBlue);
  size_t i = 0;
  for (int row = 28; row <= 30; ++row)
    for (int column = (row == 28 ? 1 : 0); column < 80; ++column, ++i)
      ASSERT_TRUE(cellShows(row, column, text[i], kLightBlue));
  EXPECT_EQ(i, text.size());
  EXPECT_TRUE(cellShows(28, 0, ' ', kBlack));
  EXPECT_TRUE(cellShows(31, 0, ' ', kBlack));
}

TEST_F(GraphicsScreen, RemarkCellHoldingZeroShowsOneLowDot) {
  const uint8_t zero[] = {0};
  writeText(p, zero, 1, 12, 40, kWhite);
  int set = 0;
  for (int y = 120; y < 130; ++y)
    for (int x = 320; x < 328; ++x)
      if (pixel(x, y) != 0) {
        ++set;
        EXPECT_EQ(x, 323);
        EXPECT_EQ(y, 128);
      }
  EXPECT_EQ(set, 1);
}

TEST_F(GraphicsScreen, TeletypeAdvancesInYellowAndBackspaceDoesNotErase) {
  setTextCursor(p, 10, 78);
  // The backspace steps from column 79 back to 78, so y replaces x; z fills column 79 and the
  // cursor moves on to the start of row 11.
  const uint8_t text[] = {'x', 8, 'y', 'z'};
  teletypeText(p, text, sizeof text);
  EXPECT_TRUE(cellShows(10, 78, 'y', kYellow));
  EXPECT_TRUE(cellShows(10, 79, 'z', kYellow));
  uint8_t row, column;
  machine.video().cursor(0, row, column);
  EXPECT_EQ(row, 11);
  EXPECT_EQ(column, 0);

  const auto before = planes();
  teletypeText(p, text, 0);
  EXPECT_EQ(planes(), before);
}

TEST_F(GraphicsScreen, PutPixelChangesOnePixelAndLeavesTheControllerAsFound) {
  writeText(p, "\xDB", 2, 3, kLightGrey);  // a grey block around the pixel
  // The pixel shares its byte with seven grey neighbours that must survive. Going from 7 (0111) to
  // 10 (1010) sets one plane bit and clears two, so both directions are tested.
  putPixel(p, 27, 24, kLightGreen);
  for (int y = 20; y < 30; ++y)
    for (int x = 24; x < 32; ++x)
      EXPECT_EQ(pixel(x, y), (x == 27 && y == 24) ? kLightGreen : kLightGrey) << x << "," << y;
  // Plain byte writes rely on these values: set/reset off, a full bit mask and write mode 0. Any
  // other value left here would distort the next drawing.
  EXPECT_EQ(vga().graphics().enableSetReset, 0);
  EXPECT_EQ(vga().graphics().bitMask, 0xFF);
  EXPECT_EQ(vga().graphics().mode & 3, 0);
  EXPECT_TRUE(machine.interruptFlag());
}

TEST_F(GraphicsScreen, PixelBit0TellsOddColoursFromEven) {
  const uint8_t colours[] = {0, 9, 10, 11, 15, 4};
  // Pixels 100 to 103 lie in one byte and 104 and 105 in the next, so the readings also cross a
  // byte boundary.
  for (uint16_t i = 0; i < std::size(colours); ++i) putPixel(p, 100 + i, 200, colours[i]);
  for (uint16_t i = 0; i < std::size(colours); ++i)
    EXPECT_EQ(pixelBit0(p, 100 + i, 200), (colours[i] & 1) != 0) << int(colours[i]);
  EXPECT_EQ(vga().graphics().bitMask, 0xFF);
}

TEST_F(GraphicsScreen, DrawPixelRunSolidAndDotted) {
  drawPixelRun(p, 10, 300, 5, RunDirection::Horizontal, kLightBlue, false);
  drawPixelRun(p, 50, 300, 5, RunDirection::Vertical, kLightBlue, true);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pixel(10 + i, 300), kLightBlue);
    EXPECT_EQ(pixel(50, 300 + i), i % 2 == 0 ? kLightBlue : kBlack);
  }
  EXPECT_EQ(pixel(15, 300), kBlack);
  EXPECT_EQ(pixel(50, 305), kBlack);
}

TEST_F(GraphicsScreen, ClearDisplayMemoryBlanksEveryLineShownOrNot) {
  for (int i = 0; i < 4; ++i) {
    vga().plane(i)[0] = 0xFF;
    vga().plane(i)[80 * 700 + 5] = 0x5A;
    vga().plane(i)[0xFFFF] = 0x81;
  }
  machine.out8(0x3C4, 2);
  // With mask 0x03 writes reach planes 0 and 1 only, so a clear that kept the mask it found would
  // leave planes 2 and 3 dirty.
  machine.out8(0x3C5, 0x03);  // a map mask left behind by someone else
  clearDisplayMemory(p);
  for (int i = 0; i < 4; ++i)
    for (uint32_t a = 0; a < pc::kPlaneSize; ++a) ASSERT_EQ(vga().plane(i)[a], 0) << i << ":" << a;
  EXPECT_EQ(vga().sequencer().mapMask, 0x0F);
  EXPECT_EQ(vga().graphics().bitMask, 0xFF);
}

TEST_F(GraphicsScreen, WaitVerticalRetraceReturnsAtTheStartOfTheNextRetrace) {
  waitVerticalRetrace(p);
  EXPECT_TRUE(vga().inVerticalRetrace());
  const uint64_t first = machine.clock().now();
  // Still inside that retrace: the call waits for the next one, a frame later.
  waitVerticalRetrace(p);
  EXPECT_TRUE(vga().inVerticalRetrace());
  // The margin of a tenth either way allows for a refresh rate that is not exactly 60 Hz. A call
  // that returned at once within the same retrace would fall far below the lower bound.
  const uint64_t frame = pc::kPitInputHz / 60;
  EXPECT_GT(machine.clock().now() - first, frame * 9 / 10);
  EXPECT_LT(machine.clock().now() - first, frame * 11 / 10);
}

TEST_F(GraphicsScreen, SplitScreenAndScrollingProgramTheRegistersAndEndWithTheMode) {
  enableSplitScreen(p);
  // The position is in pixels: 320013 / 8 gives start address 40001, and the remainder 5 goes to
  // the panning register.
  setScrollPosition(p, 640 * 500 + 13);
  EXPECT_EQ(vga().crtc().lineCompare, 336);
  EXPECT_EQ(vga().crtc().startAddress, (640 * 500 + 13) / 8);
  EXPECT_EQ(vga().attribute().pelPanning, 13 % 8);
  // With this bit set, panning stops at the line compare, so the lower part of the split stays
  // still while the upper part scrolls.
  EXPECT_TRUE(vga().attribute().modeControl & pc::kModeControlPixelPanning);
  EXPECT_TRUE(vga().attribute().paletteSource) << "display left blanked";
  EXPECT_TRUE(machine.interruptFlag());

  setGraphicsScreen(p);
  // The largest ten-bit value lies beyond the last scan line, so the split never takes effect.
  EXPECT_EQ(vga().crtc().lineCompare, 0x3FF);
  EXPECT_EQ(vga().crtc().startAddress, 0);
  EXPECT_EQ(vga().attribute().pelPanning, 0);
  EXPECT_FALSE(vga().attribute().modeControl & pc::kModeControlPixelPanning);
}

TEST_F(GraphicsScreen, PointerIsHiddenWhileWritingOnlyWhenAMouseIsPresent) {
  uint16_t buttons = 0;
  machine.mouse().reset(buttons);
  machine.mouse().show();
  ASSERT_TRUE(machine.mouse().visible());

  p.hw.mousePresent = 0xFF;
  hidePointer(p);
  EXPECT_FALSE(machine.mouse().visible());
  // The mouse driver counts hides, so the pointer stays visible only if writeText and invertCells
  // each show it as often as they hide it.
  showPointer(p);
  writeText(p, "abc", 0, 0, kWhite);
  invertCells(p, 0, 0, 3);
  EXPECT_TRUE(machine.mouse().visible()) << "a hide without its show";

  p.hw.mousePresent = 0;
  hidePointer(p);
  EXPECT_TRUE(machine.mouse().visible()) << "the driver was called without a mouse";
}

TEST_F(UiTest, PeekKeyRepeatsTheKeyUntilDiscardKeysDropsAll) {
  machine.keyboard().pressKey(0x1E61);  // a
  machine.keyboard().pressKey(0x3062);  // b
  machine.keyboard().pressKey(0x011B);  // Esc
  for (int i = 0; i < 5; ++i) machine.idle();
  // Peeking must leave a in the buffer; if it removed the key, the second call would return b.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(peekKey(p), std::optional<uint16_t>(0x1E61));
  discardKeys(p);
  EXPECT_EQ(peekKey(p), std::nullopt);
  EXPECT_TRUE(machine.interruptFlag());
}

TEST_F(UiTest, TextModeScreenClearsParksAndPaintsAttributes) {
  // Each text cell is a character byte followed by its attribute, so offset 2 * 81 is cell (1, 1).
  // The clear has to reset both bytes.
  machine.write8({0xB800, 2 * 81}, 'Q');
  machine.write8({0xB800, 2 * 81 + 1}, 0x1F);
  clearTextScreen(p);
  for (int cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(vga().textChar(cell / 80, cell % 80), ' ');
    ASSERT_EQ(vga().textAttribute(cell / 80, cell % 80), 7);
  }

  paintAttributes(p, 3, 78, 4, 0x0E);  // runs on into row 4
  EXPECT_EQ(vga().textAttribute(3, 77), 7);
  EXPECT_EQ(vga().textAttribute(3, 78), 0x0E);
  EXPECT_EQ(vga().textAttribute(3, 79), 0x0E);
  EXPECT_EQ(vga().textAttribute(4, 0), 0x0E);
  EXPECT_EQ(vga().textAttribute(4, 1), 0x0E);
  EXPECT_EQ(vga().textAttribute(4, 2), 7);
  // A count of zero paints nothing, not even the first cell.
  paintAttributes(p, 10, 0, 0, 0x4F);
  EXPECT_EQ(vga().textAttribute(10, 0), 7);
  EXPECT_EQ(vga().textChar(3, 78), ' ') << "a character byte was painted";

  parkTextCursor(p);
  uint8_t row, column;
  machine.video().cursor(0, row, column);
  // The 25 text rows end at 24, so row 25 puts the cursor out of sight.
  EXPECT_EQ(row, 25);
  EXPECT_EQ(column, 0);
}

}  // namespace
