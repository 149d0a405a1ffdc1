/*
 * Each row is scanned from its right end past spaces, 0x00 and 0xFF to its last other character;
 * everything before that is converted, so leading and inner blank cells stay.
 */
#include "host/text_screen.h"

#include "charset/cp866.h"
#include "pc/vga.h"

namespace host {

std::string textScreenUtf8(const pc::Vga& vga) {
  std::string screen;
  for (int row = 0; row < pc::kTextRows; ++row) {
    int length = pc::kTextColumns;
    auto blank = [&](int column) {
      const uint8_t c = vga.textChar(row, column);
      return c == ' ' || c == 0x00 || c == 0xFF;
    };
    while (length > 0 && blank(length - 1)) --length;
    if (length == 0) continue;
    for (int column = 0; column < length; ++column)
      screen += cp866ToUtf8(vga.textChar(row, column));
    screen += '\n';
  }
  return screen;
}

}  // namespace host
