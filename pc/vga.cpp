#include "pc/vga.h"

namespace pc {

class Vga::Ports : public PortDevice {
 public:
  explicit Ports(Vga& vga) : vga_(vga) {}
  uint8_t read(uint16_t offset) override { return vga_.readPort(offset); }
  void write(uint16_t offset, uint8_t value) override { vga_.writePort(offset, value); }

 private:
  Vga& vga_;
};

class Vga::Window : public MemoryDevice {
 public:
  explicit Window(Vga& vga) : vga_(vga) {}
  uint8_t read(uint32_t offset) override { return vga_.readMemory(offset); }
  void write(uint32_t offset, uint8_t value) override { vga_.writeMemory(offset, value); }

 private:
  Vga& vga_;
};

Vga::Vga(Machine& machine)
    : machine_(machine), ports_(std::make_unique<Ports>(*this)), window_(std::make_unique<Window>(*this)) {
  machine_.mapPorts(kVgaFirstPort, kVgaLastPort, *ports_);
  machine_.mapMemory(kVgaWindowFirst, kVgaWindowLast, *window_);
}

Vga::~Vga() = default;

uint8_t Vga::readPort(uint16_t) { return 0xFF; }
void Vga::writePort(uint16_t, uint8_t) {}
uint8_t Vga::readMemory(uint32_t) { return 0xFF; }
void Vga::writeMemory(uint32_t, uint8_t) {}
void Vga::setMode(VgaMode mode) { mode_ = mode; }
void Vga::render(Frame&) const {}
void Vga::presentFrame() {}
uint8_t Vga::textChar(int, int) const { return 0; }
uint8_t Vga::textAttribute(int, int) const { return 0; }
void Vga::setTextCursor(uint8_t, uint8_t) {}
bool Vga::inVerticalRetrace() const { return false; }
const std::array<uint32_t, 16>& Vga::defaultColours() {
  static const std::array<uint32_t, 16> colours{};
  return colours;
}
uint32_t Vga::frameRate() const { return mode_ == VgaMode::Text3 ? 70 : 60; }
void Vga::scheduleFrame() {}

}  // namespace pc
