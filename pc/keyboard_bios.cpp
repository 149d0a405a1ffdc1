#include "pc/keyboard_bios.h"

namespace pc {

struct KeyboardBios::State {};

KeyboardBios::KeyboardBios(Machine& machine) : machine_(machine), state_(std::make_unique<State>()) {}
KeyboardBios::~KeyboardBios() = default;

std::optional<uint16_t> KeyboardBios::keyWaiting() { return std::nullopt; }
uint16_t KeyboardBios::readKey() { return 0; }
void KeyboardBios::pressKey(uint16_t) {}

}  // namespace pc
