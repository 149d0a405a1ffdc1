/*
 * Puts fixed table entries on the screen through writeText, either with a number patched into a
 * converted copy or as spaces over the same position.
 */
#include "ui/screen_texts.h"

#include <array>

void writeWithNumber(Program& p, const FixedText& text, uint8_t number) {
  Cp866Text cells = toCp866(text.text);
  const size_t at = text.text.find("XXX");
  if (at != std::string_view::npos && at + 3 <= cells.length) {
    // Leading zeros are kept: 7 becomes 007, and 255, the largest uint8_t, still fits.
    cells.cells[at] = static_cast<uint8_t>('0' + number / 100);
    cells.cells[at + 1] = static_cast<uint8_t>('0' + number / 10 % 10);
    cells.cells[at + 2] = static_cast<uint8_t>('0' + number % 10);
  }
  writeText(p, cells.cells.data(), cells.length, text.row, text.column, text.colour);
}

void blankText(Program& p, const FixedText& text) {
  static constexpr std::array<uint8_t, 80> kSpaces = [] {
    std::array<uint8_t, 80> spaces{};
    spaces.fill(' ');
    return spaces;
  }();
  // The length is the text's byte count, so an entry must not exceed the 80 spaces in kSpaces.
  writeText(p, kSpaces.data(), static_cast<uint16_t>(text.text.size()), text.row, text.column,
            kMessageBlankColour);
}
