#include "host/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace host {

namespace {

// Scan codes of the US layout's printable keys, unshifted and shifted.
struct KeyCap {
  char plain, shifted;
  uint8_t scan;
};
constexpr std::array<KeyCap, 47> kKeyCaps = {{
    {'1', '!', 0x02},  {'2', '@', 0x03},  {'3', '#', 0x04},  {'4', '$', 0x05},  {'5', '%', 0x06},
    {'6', '^', 0x07},  {'7', '&', 0x08},  {'8', '*', 0x09},  {'9', '(', 0x0A},  {'0', ')', 0x0B},
    {'-', '_', 0x0C},  {'=', '+', 0x0D},  {'q', 'Q', 0x10},  {'w', 'W', 0x11},  {'e', 'E', 0x12},
    {'r', 'R', 0x13},  {'t', 'T', 0x14},  {'y', 'Y', 0x15},  {'u', 'U', 0x16},  {'i', 'I', 0x17},
    {'o', 'O', 0x18},  {'p', 'P', 0x19},  {'[', '{', 0x1A},  {']', '}', 0x1B},  {'a', 'A', 0x1E},
    {'s', 'S', 0x1F},  {'d', 'D', 0x20},  {'f', 'F', 0x21},  {'g', 'G', 0x22},  {'h', 'H', 0x23},
    {'j', 'J', 0x24},  {'k', 'K', 0x25},  {'l', 'L', 0x26},  {';', ':', 0x27},  {'\'', '"', 0x28},
    {'`', '~', 0x29},  {'\\', '|', 0x2B}, {'z', 'Z', 0x2C},  {'x', 'X', 0x2D},  {'c', 'C', 0x2E},
    {'v', 'V', 0x2F},  {'b', 'B', 0x30},  {'n', 'N', 0x31},  {'m', 'M', 0x32},  {',', '<', 0x33},
    {'.', '>', 0x34},  {'/', '?', 0x35},
}};

struct NamedKey {
  const char* name;
  uint16_t code;
};
constexpr std::array<NamedKey, 24> kNamedKeys = {{
    {"esc", 0x011B},   {"enter", 0x1C0D}, {"backspace", 0x0E08}, {"tab", 0x0F09},
    {"up", 0x4800},    {"down", 0x5000},  {"left", 0x4B00},      {"right", 0x4D00},
    {"pgup", 0x4900},  {"pgdn", 0x5100},  {"home", 0x4700},      {"end", 0x4F00},
    {"f1", 0x3B00},    {"f2", 0x3C00},    {"f3", 0x3D00},        {"f4", 0x3E00},
    {"f5", 0x3F00},    {"f6", 0x4000},    {"f7", 0x4100},        {"f8", 0x4200},
    {"f9", 0x4300},    {"f10", 0x4400},   {"f11", 0x8500},       {"f12", 0x8600},
}};

uint16_t code(uint8_t scan, char c) { return static_cast<uint16_t>((scan << 8) | static_cast<uint8_t>(c)); }

}  // namespace

std::optional<uint16_t> keyCodeForChar(char c) {
  if (c == ' ') return code(0x39, ' ');
  for (const KeyCap& cap : kKeyCaps)
    if (cap.plain == c || cap.shifted == c) return code(cap.scan, c);
  return std::nullopt;
}

std::optional<uint16_t> keyCodeForName(std::string_view name) {
  if (name.size() == 1) return keyCodeForChar(name[0]);
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "space") return code(0x39, ' ');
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

}  // namespace host
