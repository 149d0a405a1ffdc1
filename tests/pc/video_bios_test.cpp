// The video BIOS's text output on the graphics screen and in text mode.
#include "pc/video_bios.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/vga.h"

namespace {

pc::MachineConfig manualConfig() {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  return config;
}

// A 10-line font in which every glyph differs from every other in each row.
std::vector<uint8_t> testFont() {
  std::vector<uint8_t> font(256 * 10);
  for (int c = 0; c < 256; ++c)
    for (int line = 0; line < 10; ++line)
      font[c * 10 + line] = static_cast<uint8_t>(c ^ (line * 0x1D));
  font[0xDB * 10 + 0] = 0xFF;
  for (int line = 0; line < 10; ++line) font[0xDB * 10 + line] = 0xFF;
  return font;
}

class VideoBiosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.video().setMode(0x12);
    m.video().loadGraphicsFont(font.data(), 10, 0, 48);
  }
  // Whether cell (row, column) shows glyph `code` in `colour` on black.
  bool cellShows(int row, int column, uint8_t code, uint8_t colour) {
    for (int line = 0; line < 10; ++line) {
      const uint32_t address = uint32_t(row * 10 + line) * 80 + column;
      const uint8_t bits = font[code * 10 + line];
      for (int p = 0; p < 4; ++p)
        if (m.vga().plane(p)[address] != (((colour >> p) & 1) ? bits : 0)) return false;
    }
    return true;
  }
  bool cellBlank(int row, int column) {
    for (int line = 0; line < 10; ++line)
      for (int p = 0; p < 4; ++p)
        if (m.vga().plane(p)[uint32_t(row * 10 + line) * 80 + column] != 0) return false;
    return true;
  }
  void write(const std::vector<uint8_t>& text, int row, int column, uint8_t colour) {
    m.video().writeString(0, colour, text.data(), static_cast<uint16_t>(text.size()),
                          static_cast<uint8_t>(row), static_cast<uint8_t>(column));
  }

  pc::HostInterfaces host;
  pc::Machine m{manualConfig(), host};
  std::vector<uint8_t> font = testFont();
};

TEST_F(VideoBiosTest, FontLoadGivesFortyEightRowsOfTenLines) {
  EXPECT_EQ(m.video().rows(), 48);
  EXPECT_EQ(m.video().charHeight(), 10);
  EXPECT_EQ(m.read8({0x40, 0x84}), 47);
}

TEST_F(VideoBiosTest, StringActsOnCarriageReturnLineFeedAndWraps) {
  m.video().setCursor(0, 5, 5);
  write({'A', 'B', 'C', 13, 10, 'D', 8, 'E', 7}, 2, 78, 15);
  EXPECT_TRUE(cellShows(2, 78, 'A', 15));
  EXPECT_TRUE(cellShows(2, 79, 'B', 15));
  EXPECT_TRUE(cellShows(3, 0, 'C', 15));  // wrapped past column 79
  // 13 went back to column 0 of row 3, 10 down to row 4; 8 stepped back over D.
  EXPECT_TRUE(cellShows(4, 0, 'E', 15));
  EXPECT_TRUE(cellBlank(4, 1));
  uint8_t row, column;
  m.video().cursor(0, row, column);
  EXPECT_EQ(row, 5);  // the cursor is not moved
  EXPECT_EQ(column, 5);
}

TEST_F(VideoBiosTest, LongStringFillsTheFollowingRows) {
  std::vector<uint8_t> text(239, 'x');
  write(text, 28, 1, 7);
  EXPECT_TRUE(cellBlank(28, 0));
  EXPECT_TRUE(cellShows(28, 1, 'x', 7));
  EXPECT_TRUE(cellShows(29, 0, 'x', 7));
  EXPECT_TRUE(cellShows(30, 79, 'x', 7));
  EXPECT_TRUE(cellBlank(31, 0));
}

TEST_F(VideoBiosTest, GlyphClearPixelsBecomeBlack) {
  for (int p = 0; p < 4; ++p)
    for (int line = 0; line < 10; ++line) m.vga().plane(p)[uint32_t(100 + line) * 80 + 3] = 0xFF;
  write({'Q'}, 10, 3, 2);
  EXPECT_TRUE(cellShows(10, 3, 'Q', 2));
}

TEST_F(VideoBiosTest, XorWriteTwiceRestoresTheCells) {
  write({'H', 'e', 'l', 'l', 'o'}, 31, 28, 7);
  std::array<std::vector<uint8_t>, 4> before;
  for (int p = 0; p < 4; ++p) before[p] = m.vga().planeCopy(p);
  m.video().setCursor(0, 31, 28);
  m.video().writeChar(0xDB, 0, 0x8F, 5);
  // Once: every pixel of the five cells inverted, colour i becoming 15 - i.
  for (int column = 28; column < 33; ++column)
    for (int line = 0; line < 10; ++line)
      for (int bit = 0; bit < 8; ++bit) {
        const uint32_t address = uint32_t(310 + line) * 80 + column;
        uint8_t was = 0;
        for (int p = 0; p < 4; ++p) was |= ((before[p][address] >> bit) & 1) << p;
        ASSERT_EQ(m.vga().planePixel(address, bit), 15 - was);
      }
  uint8_t row, column;
  m.video().cursor(0, row, column);
  EXPECT_EQ(column, 28);  // 0Ah does not advance the cursor
  m.video().writeChar(0xDB, 0, 0x8F, 5);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(m.vga().planeCopy(p), before[p]);
}

TEST_F(VideoBiosTest, TeletypeAdvancesTheCursorAndBacksUp) {
  m.video().setCursor(0, 40, 79);
  m.video().teletype('a', 14);
  uint8_t row, column;
  m.video().cursor(0, row, column);
  EXPECT_EQ(row, 41);
  EXPECT_EQ(column, 0);
  m.video().teletype(8, 14);
  m.video().cursor(0, row, column);
  EXPECT_EQ(row, 41);  // back one cell stops at column 0
  EXPECT_EQ(column, 0);
  EXPECT_TRUE(cellShows(40, 79, 'a', 14));
}

TEST_F(VideoBiosTest, WritePixelSetsOrXorsOnePixelAsInNormalDisplay) {
  m.video().writePixel(9, 0, 13, 479);
  EXPECT_EQ(m.vga().planePixel(479 * 80 + 1, 7 - 5), 9);
  EXPECT_EQ(m.vga().planePixel(479 * 80 + 1, 7 - 4), 0);
  m.video().writePixel(0x80 | 3, 0, 13, 479);
  EXPECT_EQ(m.vga().planePixel(479 * 80 + 1, 7 - 5), 9 ^ 3);
  m.video().writePixel(5, 0, 639, 818);  // a line of the hidden copy
  EXPECT_EQ(m.vga().planePixel(818 * 80 + 79, 0), 5);
}

TEST(VideoBiosText, TextModeWritesCellsAndAttributes) {
  pc::HostInterfaces host;
  pc::Machine m{manualConfig(), host};
  m.video().setMode(0x03);
  const uint8_t text[] = {'O', 'K', 13, 10, '!'};
  m.video().writeString(0, 0x0C, text, 5, 24, 79);
  // Past the last row the screen scrolls up, once after the wrap and once
  // at the line feed.
  EXPECT_EQ(m.vga().textChar(22, 79), 'O');
  EXPECT_EQ(m.vga().textAttribute(22, 79), 0x0C);
  EXPECT_EQ(m.vga().textChar(23, 0), 'K');
  EXPECT_EQ(m.vga().textChar(24, 0), '!');
  EXPECT_EQ(m.vga().textAttribute(0, 0), 0x07);
  m.video().setCursor(0, 3, 4);
  m.video().writeChar('z', 0, 0x1F, 2);  // 0Ah keeps the attribute
  EXPECT_EQ(m.vga().textChar(3, 5), 'z');
  EXPECT_EQ(m.vga().textAttribute(3, 5), 0x07);
  EXPECT_EQ(m.vga().crtc().cursorLocation, 3 * 80 + 4);
}

// A host without a screen reads along what the program writes as strings,
// in graphics mode as in text mode, and only that.
TEST_F(VideoBiosTest, StringsAreHandedToTheScreenReader) {
  struct Reader : pc::ScreenText {
    void written(uint8_t row, uint8_t column, const uint8_t* text, uint16_t length) override {
      seen.push_back(std::to_string(row) + "," + std::to_string(column) + ":" +
                     std::string(reinterpret_cast<const char*>(text), length));
    }
    std::vector<std::string> seen;
  };
  auto reader = std::make_unique<Reader>();
  Reader& r = *reader;
  host.screenText = std::move(reader);
  write({'S', 'o', 'r', 'r', 'y'}, 14, 18, 12);
  m.video().setCursor(0, 1, 1);
  m.video().writeChar('x', 0, 15, 3);  // a cell fill is no message
  m.video().setMode(0x03);
  write({'E', 'x', 'i', 't'}, 20, 0, 7);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"14,18:Sorry", "20,0:Exit"}));
}

}  // namespace
