// The window's keyboard: SDL's key presses and text in, BIOS codes out, for
// the layouts people type on.
#include "host/keys.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <vector>

#include "charset/cp866.h"

namespace {

constexpr uint16_t kNone = 0;

// One key press as SDL reports it, and the text it brings (none for keys
// without a character, or with Ctrl or Alt).
struct Press {
  const char* what;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  uint16_t mod;
  const char* text;
  std::vector<uint16_t> codes;
};

std::vector<uint16_t> deliver(host::WindowKeys& keys, const Press& press) {
  std::vector<uint16_t> codes;
  if (auto code = keys.keyDown(press.scancode, press.keycode, press.mod)) codes.push_back(*code);
  if (press.text)
    for (uint16_t code : keys.textInput(press.text)) codes.push_back(code);
  return codes;
}

TEST(WindowKeys, LayoutCharactersBecomeBiosCodes) {
  const Press presses[] = {
      // US
      {"a", SDL_SCANCODE_A, 'a', KMOD_NONE, "a", {0x1E61}},
      {"Shift+.", SDL_SCANCODE_PERIOD, '.', KMOD_LSHIFT, ">", {0x343E}},
      {"space", SDL_SCANCODE_SPACE, ' ', KMOD_NONE, " ", {0x3920}},
      // German: > and < on the 102nd key, z where a US keyboard has y,
      // AltGr+Q, a dead key that brings no text, a letter cp866 lacks.
      {"de >", SDL_SCANCODE_NONUSBACKSLASH, '<', KMOD_LSHIFT, ">", {0x563E}},
      {"de <", SDL_SCANCODE_NONUSBACKSLASH, '<', KMOD_NONE, "<", {0x563C}},
      {"de z", SDL_SCANCODE_Y, 'z', KMOD_NONE, "z", {0x157A}},
      {"de Shift+7", SDL_SCANCODE_7, '7', KMOD_LSHIFT, "/", {0x082F}},
      {"de AltGr+q", SDL_SCANCODE_Q, 'q', KMOD_RALT, "@", {0x1040}},
      {"de AltGr as Ctrl+Alt", SDL_SCANCODE_Q, 'q', KMOD_LCTRL | KMOD_RALT, "@", {0x1040}},
      {"de dead ^", SDL_SCANCODE_GRAVE, '^', KMOD_NONE, nullptr, {}},
      {"de \xC3\xA9", SDL_SCANCODE_E, 'e', KMOD_NONE, "\xC3\xA9", {}},
      // Russian: letters as code page 866 at the keys' US places.
      {"ru \xD1\x84", SDL_SCANCODE_A, 0x444, KMOD_NONE, "\xD1\x84", {0x1EE4}},
      {"ru \xD0\xAF", SDL_SCANCODE_Z, 0x44F, KMOD_LSHIFT, "\xD0\xAF", {0x2C9F}},
      {"ru \xD0\xBF", SDL_SCANCODE_G, 0x43F, KMOD_NONE, "\xD0\xBF", {0x22AF}},
      {"ru \xD1\x80", SDL_SCANCODE_H, 0x440, KMOD_NONE, "\xD1\x80", {0x23E0}},
      {"ru \xD1\x91", SDL_SCANCODE_GRAVE, 0x451, KMOD_NONE, "\xD1\x91", {0x29F1}},
      {"ru \xD0\x81", SDL_SCANCODE_GRAVE, 0x451, KMOD_LSHIFT, "\xD0\x81", {0x29F0}},
      {"ru \xD1\x8E", SDL_SCANCODE_PERIOD, 0x44E, KMOD_NONE, "\xD1\x8E", {0x34EE}},
      {"ru .", SDL_SCANCODE_SLASH, '.', KMOD_NONE, ".", {0x352E}},
      {"ru \xE2\x84\x96", SDL_SCANCODE_3, '3', KMOD_LSHIFT, "\xE2\x84\x96", {0x04FC}},
      // Keys without a character, whatever the layout and modifiers.
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, nullptr, {0x011B}},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, nullptr, {0x1C0D}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, nullptr, {0x1C0D}},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, nullptr, {0x0E08}},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, nullptr, {0x0F09}},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, nullptr, {0x4800}},
      {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_LSHIFT, nullptr, {0x5000}},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, nullptr, {0x4B00}},
      {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, nullptr, {0x4D00}},
      {"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, nullptr, {0x4700}},
      {"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, nullptr, {0x4F00}},
      {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, nullptr, {0x4900}},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, nullptr, {0x5100}},
      {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, nullptr, {0x5200}},
      {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, nullptr, {0x5300}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, nullptr, {0x3B00}},
      {"F9", SDL_SCANCODE_F9, SDLK_F9, KMOD_NONE, nullptr, {0x4300}},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, nullptr, {0x8600}},
      {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, nullptr, {0x4800}},
      {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, "8", {0x4838}},
      // Ctrl and Alt: no character; a text that comes anyway is not a key.
      {"Ctrl+c", SDL_SCANCODE_C, 'c', KMOD_LCTRL, nullptr, {0x2E03}},
      {"de Ctrl+z", SDL_SCANCODE_Y, 'z', KMOD_RCTRL, nullptr, {0x151A}},
      {"ru Ctrl+\xD1\x81", SDL_SCANCODE_C, 0x441, KMOD_LCTRL, nullptr, {0x2E03}},
      {"Ctrl+1", SDL_SCANCODE_1, '1', KMOD_LCTRL, "1", {}},
      {"Alt+x", SDL_SCANCODE_X, 'x', KMOD_LALT, "x", {}},
      // Modifiers alone give nothing.
      {"Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, nullptr, {}},
      {"AltGr", SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, nullptr, {}},
  };
  for (const Press& press : presses) {
    host::WindowKeys keys;
    EXPECT_EQ(deliver(keys, press), press.codes) << press.what;
  }
}

// A run of presses on one keyboard: each delivered once, Shift between them
// not breaking the pairing, and a text without a key press (an input
// method's) at the US place of its character.
TEST(WindowKeys, EachPressIsDeliveredOnce) {
  host::WindowKeys keys;
  const Press run[] = {
      {"ru \xD0\xBF", SDL_SCANCODE_G, 0x43F, KMOD_NONE, "\xD0\xBF", {0x22AF}},
      {"Ctrl+c", SDL_SCANCODE_C, 'c', KMOD_LCTRL, nullptr, {0x2E03}},
      {"Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, nullptr, {}},
      {"de >", SDL_SCANCODE_NONUSBACKSLASH, '<', KMOD_LSHIFT, ">", {0x563E}},
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, nullptr, {0x011B}},
      {"repeat of >", SDL_SCANCODE_NONUSBACKSLASH, '<', KMOD_LSHIFT, ">", {0x563E}},
  };
  for (const Press& press : run) EXPECT_EQ(deliver(keys, press), press.codes) << press.what;
  EXPECT_EQ(keys.textInput("a\xD0\x96"), (std::vector<uint16_t>{0x1E61, 0x0086}));
  EXPECT_EQ(keys.textInput("\xF0\x9F\x98\x80\xFF"), std::vector<uint16_t>{})
      << "nothing code page 866 has";
}

TEST(WindowKeys, CodePage866) {
  const struct {
    char32_t codePoint;
    uint16_t code;
  } cases[] = {{U'A', 'A'},       {U'~', '~'},       {U'\u0410', 0x80}, {U'\u042F', 0x9F},
               {U'\u0430', 0xA0}, {U'\u043F', 0xAF}, {U'\u0440', 0xE0}, {U'\u044F', 0xEF},
               {U'\u0401', 0xF0}, {U'\u0451', 0xF1}, {U'\u2116', 0xFC}, {U'\u00B0', 0xF8},
               {U'\u2500', 0xC4}, {0x1F, kNone},     {0x7F, kNone},     {U'\u00E9', kNone},
               {U'\u0404', kNone}};
  for (const auto& c : cases)
    EXPECT_EQ(host::cp866ForCodePoint(c.codePoint).value_or(kNone), c.code)
        << std::hex << uint32_t(c.codePoint);
}

// A no-break space is FFh both ways: typed in the window it is stored, and a
// remark holding it reads back as one in the events.
TEST(WindowKeys, NoBreakSpaceIsFFhTypedAndReadBack) {
  host::WindowKeys keys;
  EXPECT_EQ(keys.textInput("\u00A0"), std::vector<uint16_t>{0x00FF});
  EXPECT_EQ(utf8FromCp866("\xFF"), "\u00A0");
}

}  // namespace
