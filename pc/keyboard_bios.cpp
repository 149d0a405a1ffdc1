#include "pc/keyboard_bios.h"

#include <deque>

#include "pc/bios_data_area.h"

namespace pc {

namespace {
constexpr uint8_t kKeyboardVector = 0x09;
}  // namespace

struct KeyboardBios::State {
  std::deque<uint16_t> pressed;  // host keys the interrupt has not yet taken
};

KeyboardBios::KeyboardBios(Machine& machine, IrqLine irq)
    : machine_(machine), irq_(irq), state_(std::make_unique<State>()) {
  // An empty buffer, as the BIOS leaves it for DOS.
  machine_.write16(kKeyboardHead, kKeyboardBufferStartOffset);
  machine_.write16(kKeyboardTail, kKeyboardBufferStartOffset);
  machine_.write16(kKeyboardBufferStartPointer, kKeyboardBufferStartOffset);
  machine_.write16(kKeyboardBufferEndPointer, kKeyboardBufferEndOffset);
  machine_.setVector(kKeyboardVector, machine_.codeAddress([this] { serviceInterrupt(); }));
}

KeyboardBios::~KeyboardBios() = default;

namespace {
uint16_t nextSlot(uint16_t pointer) {
  pointer = static_cast<uint16_t>(pointer + 2);
  return pointer >= kKeyboardBufferEndOffset ? kKeyboardBufferStartOffset : pointer;
}
// A pointer the program may have set anywhere is taken as the BIOS would use
// it; one outside the buffer is treated as its start.
uint16_t sane(uint16_t pointer) {
  if (pointer < kKeyboardBufferStartOffset || pointer >= kKeyboardBufferEndOffset ||
      (pointer & 1) != 0)
    return kKeyboardBufferStartOffset;
  return pointer;
}
}  // namespace

std::optional<uint16_t> KeyboardBios::keyWaiting() {
  machine_.interruptPoint();
  const uint16_t head = sane(machine_.read16(kKeyboardHead));
  const uint16_t tail = sane(machine_.read16(kKeyboardTail));
  if (head == tail) return std::nullopt;
  return machine_.read16(biosData(head));
}

uint16_t KeyboardBios::readKey() {
  for (;;) {
    const uint16_t head = sane(machine_.read16(kKeyboardHead));
    const uint16_t tail = sane(machine_.read16(kKeyboardTail));
    if (head != tail) {
      const uint16_t code = machine_.read16(biosData(head));
      machine_.write16(kKeyboardHead, nextSlot(head));
      return code;
    }
    machine_.idle();
  }
}

void KeyboardBios::pressKey(uint16_t code) {
  state_->pressed.push_back(code);
  irq_.pulse();
}

size_t KeyboardBios::keysQueued() const {
  return state_->pressed.size();
}

void KeyboardBios::serviceInterrupt() {
  if (!state_->pressed.empty()) {
    const uint16_t code = state_->pressed.front();
    state_->pressed.pop_front();
    const uint16_t head = sane(machine_.read16(kKeyboardHead));
    const uint16_t tail = sane(machine_.read16(kKeyboardTail));
    // One slot always stays free, so that a full buffer differs from an
    // empty one; a key arriving at a full buffer is dropped.
    if (nextSlot(tail) != head) {
      machine_.write16(biosData(tail), code);
      machine_.write16(kKeyboardTail, nextSlot(tail));
    }
  }
  machine_.out8(kPicMasterPort, kPicEndOfInterrupt);
  // Each host key is its own keystroke: the next one raises the line again.
  if (!state_->pressed.empty()) irq_.pulse();
}

}  // namespace pc
