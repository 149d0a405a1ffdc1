/*
 * Turns UTF-8 text into code page 866 cells, one character at a time, and hands the filled cells
 * to writeText.
 */
#include "ui/code_page.h"

#include "charset/cp866.h"
#include "charset/utf8.h"
#include "ui/screen.h"

Cp866Text toCp866(std::string_view utf8) {
  Cp866Text out;
  // The bound is tested before each decode, so a 97th character is left unread and length stays
  // within 96.
  while (!utf8.empty() && out.length < out.cells.size()) {
    const Utf8Char c = decodeUtf8(utf8);
    utf8.remove_prefix(c.length);
    const std::optional<uint8_t> code =
        c.error == Utf8Error::None ? cp866FromUnicode(c.codePoint) : std::nullopt;
    out.cells[out.length++] = code.value_or('?');
  }
  return out;
}

void writeUtf8(Program& p, std::string_view utf8, uint8_t row, uint8_t column, uint8_t colour) {
  const Cp866Text text = toCp866(utf8);
  writeText(p, text.cells.data(), text.length, row, column, colour);
}

void writeFixedText(Program& p, const FixedText& text) {
  writeUtf8(p, text.text, text.row, text.column, text.colour);
}
