#include "pc/mouse_driver.h"

#include <algorithm>
#include <deque>

#include "pc/vga.h"

namespace pc {

namespace {

// The driver's default pointer after a reset: an arrow with its tip at (0, 0).
constexpr std::array<uint16_t, 32> kDefaultPointer = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x001F, 0x01FF,
    0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F, 0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00,
    0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};

struct HostEvent {
  bool move = false;
  uint16_t x = 0, y = 0;
  bool leftDown = false;
};

}  // namespace

constexpr uint8_t kMouseVector = 0x74;

struct MouseDriver::State {
  bool installed = false;
  int counter = -1;  // visible at 0
  uint16_t x = 320, y = 240;
  uint16_t buttons = 0;
  int16_t hotX = 0, hotY = 0;
  std::array<uint16_t, 32> masks = kDefaultPointer;
  uint16_t eventMask = 0;
  MouseEventHandler handler;
  std::deque<HostEvent> queue;  // host events the interrupt has not yet taken
};

MouseDriver::MouseDriver(Machine& machine, IrqLine irq)
    : machine_(machine), irq_(irq), state_(std::make_unique<State>()) {
  state_->installed = machine.config().mouse;
  if (state_->installed) {
    machine_.setVector(kMouseVector, machine_.codeAddress([this] { serviceInterrupt(); }));
    // The driver opens its line at the slave controller when it loads.
    machine_.out8(kPicSlavePort + 1, static_cast<uint8_t>(machine_.in8(kPicSlavePort + 1) &
                                                          ~(1u << (irq_.number() - 8))));
  }
}

MouseDriver::~MouseDriver() = default;

bool MouseDriver::installed() const {
  return state_->installed;
}

// The driver's coordinate space is the 640x480 of the graphics screen in
// every mode, so that a position means the same whatever mode was set when
// the program reset the driver. The 400 lines of text mode are mapped onto it.
static bool textMode(Machine& machine) {
  return machine.vga().mode() == VgaMode::Text3;
}

uint16_t MouseDriver::reset(uint16_t& buttons) {
  State& s = *state_;
  if (!s.installed) {
    buttons = 0;
    return 0;
  }
  s.counter = -1;
  s.x = 320;
  s.y = 240;
  s.buttons = 0;
  s.hotX = s.hotY = 0;
  s.masks = kDefaultPointer;
  s.eventMask = 0;
  s.handler = nullptr;
  s.queue.clear();
  buttons = 2;
  return 0xFFFF;
}

void MouseDriver::show() {
  if (state_->installed && state_->counter < 0) ++state_->counter;
}

void MouseDriver::hide() {
  if (state_->installed) --state_->counter;
}

void MouseDriver::setPosition(uint16_t x, uint16_t y) {
  State& s = *state_;
  if (!s.installed) return;
  s.x = std::min<uint16_t>(x, 639);
  s.y = std::min<uint16_t>(y, 479);
}

void MouseDriver::setGraphicsPointer(int16_t hotX, int16_t hotY,
                                     const std::array<uint16_t, 32>& masks) {
  if (!state_->installed) return;
  state_->hotX = hotX;
  state_->hotY = hotY;
  state_->masks = masks;
}

void MouseDriver::setEventHandler(uint16_t eventMask, MouseEventHandler handler) {
  if (!state_->installed) return;
  state_->eventMask = eventMask;
  state_->handler = std::move(handler);
}

void MouseDriver::hostMove(uint16_t x, uint16_t y) {
  if (!state_->installed) return;
  state_->queue.push_back(HostEvent{true, x, y, false});
  irq_.pulse();
}

void MouseDriver::hostButton(bool leftDown) {
  if (!state_->installed) return;
  state_->queue.push_back(HostEvent{false, 0, 0, leftDown});
  irq_.pulse();
}

void MouseDriver::serviceInterrupt() {
  State& s = *state_;
  while (!s.queue.empty()) {
    const HostEvent e = s.queue.front();
    s.queue.pop_front();
    uint16_t events = 0;
    if (e.move) {
      const uint16_t oldX = s.x, oldY = s.y;
      // The host reports a pixel of the picture it shows: 400 lines in text mode.
      const bool text = textMode(machine_);
      setPosition(e.x, text ? static_cast<uint16_t>(e.y * 480 / 400) : e.y);
      if (s.x != oldX || s.y != oldY) events |= kMouseMoved;
    } else {
      const bool wasDown = (s.buttons & 1) != 0;
      if (e.leftDown && !wasDown) events |= kMouseLeftPressed;
      if (!e.leftDown && wasDown) events |= kMouseLeftReleased;
      s.buttons = e.leftDown ? 1 : 0;
    }
    const uint16_t wanted = events & s.eventMask;
    if (wanted != 0 && s.handler) {
      MouseEventHandler handler = s.handler;  // the handler may replace itself
      handler(wanted, s.buttons, s.x, s.y);
    }
  }
  // The driver's interrupt code acknowledges both controllers: line 12 is
  // on the slave, cascaded through the master's line 2.
  machine_.out8(kPicSlavePort, kPicEndOfInterrupt);
  machine_.out8(kPicMasterPort, kPicEndOfInterrupt);
}

bool MouseDriver::visible() const {
  return state_->installed && state_->counter >= 0;
}
MouseDriver::Look MouseDriver::look() const {
  return {visible(), state_->x, state_->y, state_->hotX, state_->hotY, state_->masks};
}
uint16_t MouseDriver::x() const {
  return state_->x;
}
uint16_t MouseDriver::y() const {
  return state_->y;
}

void MouseDriver::drawPointer(Frame& frame) const {
  if (!visible()) return;
  const State& s = *state_;
  if (frame.height == kTextRows * kTextCellHeight) {
    // Text mode: the driver's default text pointer swaps the cell's colours.
    const int column = s.x / 8, row = s.y * 400 / 480 / kTextCellHeight;
    if (column >= kTextColumns || row >= kTextRows) return;
    for (int line = 0; line < kTextCellHeight; ++line) {
      uint8_t* out = &frame.pixels[size_t(row * kTextCellHeight + line) * frame.width + column * 8];
      for (int b = 0; b < 8; ++b) out[b] ^= 0x07;
    }
    return;
  }
  for (int r = 0; r < 16; ++r) {
    const int py = int(s.y) - s.hotY + r;
    if (py < 0 || py >= frame.height) continue;
    for (int c = 0; c < 16; ++c) {
      const int px = int(s.x) - s.hotX + c;
      if (px < 0 || px >= frame.width) continue;
      const bool keep = (s.masks[r] >> (15 - c)) & 1;
      const bool flip = (s.masks[16 + r] >> (15 - c)) & 1;
      uint8_t& p = frame.pixels[size_t(py) * frame.width + px];
      p = static_cast<uint8_t>(((keep ? p : 0) ^ (flip ? 0x0F : 0)) & 0x0F);
    }
  }
}

}  // namespace pc
