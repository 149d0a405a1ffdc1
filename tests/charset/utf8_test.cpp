// The one UTF-8 decoder: every valid form, and each way a text can fail to be
// UTF-8, with where it fails.
#include "charset/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, DecodesEachLengthAndEncodesItBack) {
  // The values sit on the edges between lengths: U+007F is the last one-byte character, U+07FF the
  // last of two, U+FFFF of three and U+10FFFF of four.
  for (const char32_t codePoint : {U'A', U'\u00A0', U'\u0416', U'\u2248', U'\U0001F600', U'\u007F',
                                   U'\u0080', U'\u07FF', U'\uFFFF', U'\U0010FFFF'}) {
    std::string text;
    appendUtf8(text, codePoint);
    // The extra x proves that length covers the first character alone, not the whole text.
    const Utf8Char c = decodeUtf8(text + "x");
    EXPECT_EQ(c.error, Utf8Error::None) << std::hex << uint32_t(codePoint);
    EXPECT_EQ(c.codePoint, codePoint);
    EXPECT_EQ(c.length, text.size());
  }
  // Fixed bytes check the decoder without appendUtf8, whose mistakes could otherwise cancel out:
  // 0x10 from D0, shifted left by 6, plus 0x16 from 96 gives 0x416.
  EXPECT_EQ(decodeUtf8("\xD0\x96").codePoint, U'\u0416');
}

TEST(Utf8, RefusesWhatIsNotUtf8AndSaysWhere) {
  const struct {
    const char* what;
    std::string text;
    Utf8Error error;
    // badByte is an offset from the start of the text. In E2 89 Z the fault is at 2, the Z, and
    // length 2 leaves that Z to be decoded next.
    size_t badByte;
    size_t length;
  } cases[] = {
      {"a lone continuation byte", "\x80", Utf8Error::BadByte, 0, 1},
      {"an overlong two-byte form", "\xC0\x80", Utf8Error::BadByte, 0, 1},
      {"an overlong three-byte form", "\xE0\x80\x80", Utf8Error::BadByte, 0, 1},
      {"an overlong four-byte form", "\xF0\x80\x80\x80", Utf8Error::BadByte, 0, 1},
      {"a surrogate", "\xED\xA0\x80", Utf8Error::BadByte, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Utf8Error::BadByte, 0, 1},
      {"a lead byte no form has", "\xF8\x88\x80\x80\x80", Utf8Error::BadByte, 0, 1},
      {"a character cut by the next one", "\xE2\x89Z", Utf8Error::BadByte, 2, 2},
      {"a text that ends inside a character", "\xE2\x89", Utf8Error::Truncated, 0, 1},
  };
  for (const auto& c : cases) {
    const Utf8Char decoded = decodeUtf8(c.text);
    EXPECT_EQ(decoded.error, c.error) << c.what;
    EXPECT_EQ(decoded.badByte, c.badByte) << c.what;
    EXPECT_EQ(decoded.length, c.length) << c.what;
  }
}

}  // namespace
