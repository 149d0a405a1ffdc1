#include "host/keys.h"

#include <array>
#include <cctype>
#include <string>

#include "charset/cp866.h"
#include "charset/utf8.h"
#include "pc/key_codes.h"

namespace host {

namespace {

// Scan codes of the US layout's printable keys, unshifted and shifted.
struct KeyCap {
  char plain, shifted;
  uint8_t scan;
};
constexpr std::array<KeyCap, 47> kKeyCaps = {{
    {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},
}};

struct NamedKey {
  const char* name;
  uint16_t code;
};
constexpr std::array<NamedKey, 26> kNamedKeys = {{
    {"esc", pc::kKeyEsc},
    {"enter", pc::kKeyEnter},
    {"backspace", pc::kKeyBackspace},
    {"tab", pc::kKeyTab},
    {"up", pc::kKeyUp},
    {"down", pc::kKeyDown},
    {"left", pc::kKeyLeft},
    {"right", pc::kKeyRight},
    {"pgup", pc::keyCode(pc::kScanPgUp, 0)},
    {"pgdn", pc::keyCode(pc::kScanPgDn, 0)},
    {"home", pc::keyCode(pc::kScanHome, 0)},
    {"end", pc::keyCode(pc::kScanEnd, 0)},
    {"ins", pc::keyCode(pc::kScanIns, 0)},
    {"del", pc::keyCode(pc::kScanDel, 0)},
    {"f1", pc::keyCode(pc::scanOfFunctionKey(1), 0)},
    {"f2", pc::keyCode(pc::scanOfFunctionKey(2), 0)},
    {"f3", pc::keyCode(pc::scanOfFunctionKey(3), 0)},
    {"f4", pc::keyCode(pc::scanOfFunctionKey(4), 0)},
    {"f5", pc::keyCode(pc::scanOfFunctionKey(5), 0)},
    {"f6", pc::keyCode(pc::scanOfFunctionKey(6), 0)},
    {"f7", pc::keyCode(pc::scanOfFunctionKey(7), 0)},
    {"f8", pc::keyCode(pc::scanOfFunctionKey(8), 0)},
    {"f9", pc::keyCode(pc::scanOfFunctionKey(9), 0)},
    {"f10", pc::keyCode(pc::scanOfFunctionKey(10), 0)},
    {"f11", pc::keyCode(pc::scanOfFunctionKey(11), 0)},
    {"f12", pc::keyCode(pc::scanOfFunctionKey(12), 0)},
}};

uint16_t code(uint8_t scan, char c) {
  return static_cast<uint16_t>((scan << 8) | static_cast<uint8_t>(c));
}

}  // namespace

std::optional<uint16_t> keyCodeForChar(char c) {
  if (c == ' ') return pc::kKeySpace;
  for (const KeyCap& cap : kKeyCaps)
    if (cap.plain == c || cap.shifted == c) return code(cap.scan, c);
  return std::nullopt;
}

std::optional<uint16_t> keyCodeForName(std::string_view name) {
  if (name.size() == 1) return keyCodeForChar(name[0]);
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "space") return pc::kKeySpace;
  for (const NamedKey& key : kNamedKeys)
    if (lower == key.name) return key.code;
  return std::nullopt;
}

std::optional<uint16_t> keyCodeForControl(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (lower < 'a' || lower > 'z') return std::nullopt;
  const auto plain = keyCodeForChar(lower);
  return static_cast<uint16_t>((*plain & 0xFF00) | (lower - 'a' + 1));
}

namespace {

// The scan codes of the keys other than letters and digits, at their US
// places; the keypad's as the BIOS hands them out through int 16h 00h.
struct KeyPlace {
  SDL_Scancode key;
  uint8_t scan;
};
constexpr KeyPlace kKeyPlaces[] = {
    {SDL_SCANCODE_RETURN, pc::kScanEnter},
    {SDL_SCANCODE_ESCAPE, pc::kScanEsc},
    {SDL_SCANCODE_BACKSPACE, pc::kScanBackspace},
    {SDL_SCANCODE_TAB, pc::kScanTab},
    {SDL_SCANCODE_SPACE, pc::kScanSpace},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},  // an ISO keyboard's key left of Enter
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},  // the 102nd key
    {SDL_SCANCODE_KP_DIVIDE, 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_ENTER, pc::kScanEnter},
    {SDL_SCANCODE_KP_7, pc::kScanHome},
    {SDL_SCANCODE_KP_8, pc::kScanUp},
    {SDL_SCANCODE_KP_9, pc::kScanPgUp},
    {SDL_SCANCODE_KP_4, pc::kScanLeft},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, pc::kScanRight},
    {SDL_SCANCODE_KP_1, pc::kScanEnd},
    {SDL_SCANCODE_KP_2, pc::kScanDown},
    {SDL_SCANCODE_KP_3, pc::kScanPgDn},
    {SDL_SCANCODE_KP_0, pc::kScanIns},
    {SDL_SCANCODE_KP_PERIOD, pc::kScanDel},
};

}  // namespace

std::optional<uint8_t> scanCodeForKey(SDL_Scancode key) {
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    const char letter = static_cast<char>('a' + (key - SDL_SCANCODE_A));
    return static_cast<uint8_t>(*keyCodeForChar(letter) >> 8);
  }
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0)
    return static_cast<uint8_t>(0x02 + (key - SDL_SCANCODE_1));
  for (const KeyPlace& place : kKeyPlaces)
    if (place.key == key) return place.scan;
  return std::nullopt;
}

std::optional<uint8_t> cp866ForCodePoint(char32_t codePoint) {
  if (codePoint < 0x20 || codePoint == 0x7F) return std::nullopt;
  return cp866FromUnicode(codePoint);
}

namespace {

// Keys that have no character: translated by key whatever the layout, and
// whatever modifiers are held. Keypad digits count among them while Num Lock
// is off.
struct SdlKeyName {
  SDL_Keycode key;
  const char* name;  // as keyCodeForName takes it
};
constexpr SdlKeyName kKeysWithoutCharacter[] = {
    {SDLK_ESCAPE, "esc"},     {SDLK_RETURN, "enter"},
    {SDLK_KP_ENTER, "enter"}, {SDLK_BACKSPACE, "backspace"},
    {SDLK_TAB, "tab"},        {SDLK_UP, "up"},
    {SDLK_DOWN, "down"},      {SDLK_LEFT, "left"},
    {SDLK_RIGHT, "right"},    {SDLK_PAGEUP, "pgup"},
    {SDLK_PAGEDOWN, "pgdn"},  {SDLK_HOME, "home"},
    {SDLK_END, "end"},        {SDLK_INSERT, "ins"},
    {SDLK_DELETE, "del"},     {SDLK_F1, "f1"},
    {SDLK_F2, "f2"},          {SDLK_F3, "f3"},
    {SDLK_F4, "f4"},          {SDLK_F5, "f5"},
    {SDLK_F6, "f6"},          {SDLK_F7, "f7"},
    {SDLK_F8, "f8"},          {SDLK_F9, "f9"},
    {SDLK_F10, "f10"},        {SDLK_F11, "f11"},
    {SDLK_F12, "f12"},
};
// The keypad's digits while Num Lock is off: the keys printed under them.
constexpr SdlKeyName kKeypadWithoutNumLock[] = {
    {SDLK_KP_7, "home"},  {SDLK_KP_8, "up"},       {SDLK_KP_9, "pgup"}, {SDLK_KP_4, "left"},
    {SDLK_KP_6, "right"}, {SDLK_KP_1, "end"},      {SDLK_KP_2, "down"}, {SDLK_KP_3, "pgdn"},
    {SDLK_KP_0, "ins"},   {SDLK_KP_PERIOD, "del"},
};

std::optional<uint16_t> codeWithoutCharacter(SDL_Keycode key, uint16_t mod) {
  for (const SdlKeyName& k : kKeysWithoutCharacter)
    if (k.key == key) return keyCodeForName(k.name);
  if ((mod & KMOD_NUM) == 0) {
    for (const SdlKeyName& k : kKeypadWithoutNumLock)
      if (k.key == key) return keyCodeForName(k.name);
  }
  return std::nullopt;
}

bool isModifier(SDL_Scancode key) {
  return (key >= SDL_SCANCODE_LCTRL && key <= SDL_SCANCODE_RGUI) || key == SDL_SCANCODE_MODE ||
         key == SDL_SCANCODE_CAPSLOCK || key == SDL_SCANCODE_NUMLOCKCLEAR ||
         key == SDL_SCANCODE_SCROLLLOCK;
}

}  // namespace

std::optional<uint16_t> WindowKeys::keyDown(SDL_Scancode scancode, SDL_Keycode keycode,
                                            uint16_t mod) {
  if (isModifier(scancode)) return std::nullopt;
  if (auto code = codeWithoutCharacter(keycode, mod)) {
    takeText_ = false;
    return code;
  }
  // AltGr (right Alt, or Ctrl with right Alt as some systems send it) picks
  // a character of the layout: its text is taken as any other.
  const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
  if ((mod & KMOD_CTRL) && !altGr) {
    // Ctrl brings no character: the letter the layout has on the key, or
    // for a layout without Latin letters the one a US keyboard has there.
    takeText_ = false;
    char letter = 0;
    if (keycode >= 'a' && keycode <= 'z')
      letter = static_cast<char>(keycode);
    else if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
      letter = static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
    if (letter == 0) return std::nullopt;
    const uint16_t plain = *keyCodeForControl(letter);
    const auto scan = scanCodeForKey(scancode);
    return scan ? static_cast<uint16_t>((*scan << 8) | (plain & 0xFF)) : plain;
  }
  if ((mod & KMOD_LALT) && !altGr) {
    // Alt combinations are not keys the program knows.
    takeText_ = false;
    return std::nullopt;
  }
  // A character key: its character follows as text.
  takeText_ = true;
  textScan_ = scanCodeForKey(scancode);
  return std::nullopt;
}

std::vector<uint16_t> WindowKeys::textInput(std::string_view utf8) {
  std::vector<uint16_t> codes;
  if (!takeText_) return codes;
  while (!utf8.empty()) {
    const Utf8Char c = decodeUtf8(utf8);
    utf8.remove_prefix(c.length);
    const std::optional<uint8_t> scanOfKey = textScan_;
    textScan_.reset();  // further characters of one text (an input method's) came without a key
    if (c.error != Utf8Error::None) continue;
    const std::optional<uint8_t> character = cp866ForCodePoint(c.codePoint);
    if (!character) continue;
    // A character that came without its key: where a US keyboard has it.
    uint8_t scan = 0;
    if (scanOfKey)
      scan = *scanOfKey;
    else if (*character < 0x80)
      scan = static_cast<uint8_t>(*keyCodeForChar(static_cast<char>(*character)) >> 8);
    codes.push_back(static_cast<uint16_t>((scan << 8) | *character));
  }
  return codes;
}

}  // namespace host
