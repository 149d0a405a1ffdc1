#include "ui/font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "charset/cp866.h"

namespace {

std::array<uint8_t, 10> glyph(uint8_t code) {
  std::array<uint8_t, 10> g{};
  for (int r = 0; r < 10; ++r) g[r] = ui::kFont8x10[code * 10 + r];
  return g;
}

struct ExactGlyph {
  uint8_t code;
  std::array<uint8_t, 10> rows;
};

TEST(Font8x10, GlyphsTheScreensDependOnAreExact) {
  const ExactGlyph cases[] = {
      {0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}},
      {0x12, {0x00, 0x18, 0x3C, 0x7E, 0x18, 0x18, 0x7E, 0x3C, 0x18, 0x00}},
      {0x1E, {0x00, 0x00, 0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
      {0x1F, {0x00, 0x00, 0xFF, 0xFF, 0x7E, 0x3C, 0x18, 0x00, 0x00, 0x00}},
      {0xB0, {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
      {0xB1, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
      {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xFF, {0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph(c.code), c.rows) << "code " << int(c.code);
}

// A vertical line leaving the bottom of the upper cell must enter the top of
// the lower cell at the same columns.
TEST(Font8x10, BoxPiecesJoinVertically) {
  const std::array<std::array<uint8_t, 2>, 10> pairs = {{
      {0xDA, 0xB3},  // ┌ over │
      {0xB3, 0xC0},  // │ over └
      {0xBF, 0xD9},  // ┐ over ┘
      {0xC2, 0xC1},  // ┬ over ┴
      {0xC3, 0xB4},  // ├ over ┤
      {0xC9, 0xBA},  // ╔ over ║
      {0xBA, 0xC8},  // ║ over ╚
      {0xCB, 0xCA},  // ╦ over ╩
      {0xD2, 0xD0},  // ╥ over ╨
      {0xF4, 0xF5},  // ⌠ over ⌡
  }};
  for (const auto& [upper, lower] : pairs) {
    EXPECT_NE(glyph(upper)[9], 0) << int(upper);
    EXPECT_EQ(glyph(upper)[9], glyph(lower)[0]) << int(upper) << " over " << int(lower);
  }
}

// A horizontal line leaving the right edge of one cell continues at the left
// edge of the next, on the same pixel rows.
TEST(Font8x10, BoxPiecesJoinHorizontally) {
  const std::array<std::array<uint8_t, 2>, 5> pairs = {{
      {0xC4, 0xBF},  // ─ then ┐
      {0xDA, 0xC4},  // ┌ then ─
      {0xCD, 0xBB},  // ═ then ╗
      {0xC9, 0xCD},  // ╔ then ═
      {0xC4, 0xC5},  // ─ then ┼
  }};
  for (const auto& [left, right] : pairs) {
    bool anyRow = false;
    for (int r = 0; r < 10; ++r) {
      const bool leftEdge = glyph(left)[r] & 0x01;
      const bool rightEdge = glyph(right)[r] & 0x80;
      EXPECT_EQ(leftEdge, rightEdge) << int(left) << " then " << int(right) << " row " << r;
      anyRow |= leftEdge;
    }
    EXPECT_TRUE(anyRow) << int(left);
  }
}

// Shades are two-row patterns that tile across cells without a seam.
TEST(Font8x10, ShadesTileAcrossCells) {
  for (uint8_t code : {0xB0, 0xB1, 0xB2}) {
    const auto g = glyph(code);
    for (int r = 0; r + 2 < 10; ++r) EXPECT_EQ(g[r], g[r + 2]) << int(code) << " row " << r;
    EXPECT_NE(g[0], g[1]) << int(code);
  }
}

TEST(Font8x10, CodePage866SignsArePresent) {
  // Ё ё, the signs and № ¤ ■ at the top of the table: none may be blank.
  for (int code = 0xF0; code <= 0xFE; ++code) {
    const auto g = glyph(static_cast<uint8_t>(code));
    bool any = false;
    for (uint8_t row : g) any |= row != 0;
    EXPECT_TRUE(any) << code;
  }
}

// A fixed text is converted from UTF-8 to the codes of this font, so the
// conversion must name each sign by the code whose glyph shows it.
TEST(Font8x10, TextConversionFindsTheSignsWhereTheFontHasThem) {
  const std::pair<char32_t, uint8_t> cases[] = {
      {U'\u2265', 0xF2},  // ≥
      {U'\u2264', 0xF3},  // ≤
      {U'\u2320', 0xF4},  // ⌠
      {U'\u2321', 0xF5},  // ⌡
      {U'\u00F7', 0xF6},  // ÷
      {U'\u2248', 0xF7},  // ≈
      {U'\u00B0', 0xF8},  // °
      {U'\u2116', 0xFC},  // №
      {U'\u25A0', 0xFE},  // ■
  };
  for (const auto& [sign, code] : cases)
    EXPECT_EQ(cp866FromUnicode(sign), code) << "U+" << std::hex << uint32_t(sign);
}

}  // namespace
