#include "pc/video_bios.h"

namespace pc {

struct VideoBios::State {
  uint8_t mode = 3;
};

VideoBios::VideoBios(Machine& machine) : machine_(machine), state_(std::make_unique<State>()) {}
VideoBios::~VideoBios() = default;

void VideoBios::setMode(uint8_t mode) { state_->mode = mode; }
void VideoBios::setCursor(uint8_t, uint8_t, uint8_t) {}
void VideoBios::cursor(uint8_t, uint8_t& row, uint8_t& column) { row = column = 0; }
void VideoBios::writeCharAttr(uint8_t, uint8_t, uint8_t, uint16_t) {}
void VideoBios::writeChar(uint8_t, uint8_t, uint8_t, uint16_t) {}
void VideoBios::writePixel(uint8_t, uint8_t, uint16_t, uint16_t) {}
void VideoBios::teletype(uint8_t, uint8_t) {}
void VideoBios::loadGraphicsFont(const uint8_t*, uint16_t, uint8_t, uint8_t) {}
void VideoBios::writeString(uint8_t, uint8_t, const uint8_t*, uint16_t, uint8_t, uint8_t) {}
uint8_t VideoBios::mode() const { return state_->mode; }

}  // namespace pc
