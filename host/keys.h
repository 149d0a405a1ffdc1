// Keys as a US keyboard hands them to the BIOS: the 16-bit code with the scan
// code in the high byte and the character code in the low byte (0 for
// extended keys such as arrows and function keys). The script and the
// window both turn their keys into these codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// The code of a printable ASCII character (0x20..0x7E) typed on a US
// keyboard, with Shift where the character needs it.
std::optional<uint16_t> keyCodeForChar(char c);

// The code of a named key: Esc, Enter, Backspace, Tab, Up, Down, Left, Right,
// PgUp, PgDn, Home, End, F1..F12, Space (names in any case), or a single
// printable character as itself.
std::optional<uint16_t> keyCodeForName(std::string_view name);

// Ctrl with a letter: the letter's scan code with character 1..26.
std::optional<uint16_t> keyCodeForControl(char letter);

}  // namespace host
