// Code page 866, the program's character set: one table for the screens, the
// window's keyboard, the events, the final text screen and the pattern tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The code point a cell shows: 0x01..0x1F and 0x7F as the symbols the VGA's
// fonts draw there, 0xF2..0xF7 as the signs this machine's fonts carry, 0xFF
// the no-break space, and 0x00 (an empty cell) as a blank.
char32_t unicodeFromCp866(uint8_t code);

// The code of a code point: ASCII (0x00..0x7F) as itself, the rest where the
// upper half has it; nothing for what the page lacks.
std::optional<uint8_t> cp866FromUnicode(char32_t codePoint);

// One cell, and a text of cells, as UTF-8.
std::string cp866ToUtf8(uint8_t code);
std::string utf8FromCp866(std::string_view cp866);
