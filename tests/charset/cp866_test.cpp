// The one code page 866 table, read both ways.
#include "charset/cp866.h"

#include <gtest/gtest.h>

#include "charset/utf8.h"

namespace {

TEST(Cp866, EveryCharacterOfTheUpperHalfComesBackFromItsCodePoint) {
  for (unsigned code = 0x80; code <= 0xFF; ++code) {
    const std::string utf8 = cp866ToUtf8(static_cast<uint8_t>(code));
    const Utf8Char c = decodeUtf8(utf8);
    ASSERT_EQ(c.error, Utf8Error::None) << std::hex << code;
    EXPECT_EQ(c.length, utf8.size()) << std::hex << code;
    EXPECT_EQ(cp866FromUnicode(c.codePoint), code) << std::hex << code;
  }
}

TEST(Cp866, AsciiAsItselfTheRestByTheTable) {
  EXPECT_EQ(cp866FromUnicode(U'A'), 'A');
  EXPECT_EQ(cp866FromUnicode(0x12), 0x12);
  EXPECT_EQ(cp866FromUnicode(U'\u0416'), 0x86);  // Ж
  EXPECT_EQ(cp866FromUnicode(U'\u00E9'), std::nullopt);
  EXPECT_EQ(cp866FromUnicode(U'\u20AC'), std::nullopt);
  // An empty cell shows as a blank; the control codes as the VGA font's symbols.
  EXPECT_EQ(utf8FromCp866(std::string_view("\x00\x01\x7F\xF0\xA6\xCD", 6)), " ☺⌂Ёж═");
}

}  // namespace
