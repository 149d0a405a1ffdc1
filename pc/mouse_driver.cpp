#include "pc/mouse_driver.h"

namespace pc {

struct MouseDriver::State {
  int counter = -1;
  uint16_t x = 0, y = 0;
};

MouseDriver::MouseDriver(Machine& machine) : machine_(machine), state_(std::make_unique<State>()) {}
MouseDriver::~MouseDriver() = default;

uint16_t MouseDriver::reset(uint16_t& buttons) {
  buttons = 0;
  return 0;
}
void MouseDriver::show() {}
void MouseDriver::hide() {}
void MouseDriver::setPosition(uint16_t, uint16_t) {}
void MouseDriver::setGraphicsPointer(int16_t, int16_t, const std::array<uint16_t, 32>&) {}
void MouseDriver::setEventHandler(uint16_t, MouseEventHandler) {}
void MouseDriver::hostMove(uint16_t, uint16_t) {}
void MouseDriver::hostButton(bool) {}
bool MouseDriver::visible() const { return state_->counter >= 0; }
uint16_t MouseDriver::x() const { return state_->x; }
uint16_t MouseDriver::y() const { return state_->y; }

}  // namespace pc
