// UTF-8, decoded strictly: no overlong forms, no surrogates, nothing above
// U+10FFFF, so that a text has exactly one reading wherever it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class Utf8Error : uint8_t { None, BadByte, Truncated };

// The character at the front of a text.
struct Utf8Char {
  char32_t codePoint = 0;  // when error is None
  Utf8Error error = Utf8Error::None;
  // The bytes to step over: the character's own, or past an error the bytes
  // up to the one that broke it (at least one).
  size_t length = 0;
  // With BadByte: the offset of the byte that makes the text invalid.
  size_t badByte = 0;
};

// The first character of a non-empty text.
Utf8Char decodeUtf8(std::string_view text);

void appendUtf8(std::string& out, char32_t codePoint);
