/*
 * Converts between UTF-8 and code points one character at a time without keeping state, so a
 * caller walks a text by dropping the returned length.
 */
#include "charset/utf8.h"

namespace {

// E2 82 41 fails at offset 2, so length 2 steps over the broken start and 41 is read next.
Utf8Char badByte(size_t at) {
  return {0, Utf8Error::BadByte, at > 0 ? at : 1, at};
}

}  // namespace

Utf8Char decodeUtf8(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  if (lead < 0x80) return {lead, Utf8Error::None, 1, 0};
  size_t extra = 0;
  char32_t codePoint = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, codePoint = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, codePoint = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, codePoint = lead & 0x07u, least = 0x10000;
  } else {
    return badByte(0);
  }
  // Tested before the following bytes are read, so a text of just E2 41 is Truncated, not BadByte.
  if (extra >= text.size()) return {0, Utf8Error::Truncated, 1, 0};
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<uint8_t>(text[k]);
    if ((next & 0xC0u) != 0x80u) return badByte(k);
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  // The lead byte alone cannot rule these out: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
  // 0xD800.
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return badByte(0);
  return {codePoint, Utf8Error::None, extra + 1, 0};
}

void appendUtf8(std::string& out, char32_t codePoint) {
  auto put = [&](uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    // U+0416 becomes D0 96: 0x10 above the low six bits, 0x16.
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}
