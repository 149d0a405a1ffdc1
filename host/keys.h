// Keys as a US keyboard hands them to the BIOS: the 16-bit code with the scan
// code in the high byte and the character code in the low byte (0 for
// extended keys such as arrows and function keys). The script and the
// window both turn their keys into these codes.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// The BIOS scan code of a physical key: that of the key at the same place on
// a US keyboard, and 56h for the 102nd key (between left Shift and Z).
std::optional<uint8_t> scanCodeForKey(SDL_Scancode key);

// The code page 866 character a typed code point gives: ASCII 0x20..0x7E as
// itself, Cyrillic letters and the other signs of 0x80..0xFF where the code
// page has them. Nothing for a control character or what the page lacks.
std::optional<uint8_t> cp866ForCodePoint(char32_t codePoint);

// The window's keyboard: SDL's key presses and text input in, BIOS codes out.
// A printable character comes as the text the person's layout makes of it
// (SDL_TEXTINPUT) with the scan code of the key that made it (the
// SDL_KEYDOWN just before); keys without a character, and Ctrl with a letter,
// are translated at their key press. Each press is delivered once.
class WindowKeys {
 public:
  // SDL_KEYDOWN: the code to deliver now, if the key is not one whose
  // character follows as text.
  std::optional<uint16_t> keyDown(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod);
  // SDL_TEXTINPUT (UTF-8): a code for each character that code page 866 has.
  std::vector<uint16_t> textInput(std::string_view utf8);

 private:
  bool takeText_ = true;             // the last key press may bring text
  std::optional<uint8_t> textScan_;  // the scan code for its first character
};

}  // namespace host
