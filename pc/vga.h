// The VGA: four 64 KiB planes behind the A0000 window, the graphics
// controller with its latches, the sequencer's map mask, the CRTC's start
// address, offset and line compare, the attribute controller's panning, the
// input status retrace bit, and text mode 3 in B800:0000. The renderer
// composes the picture a monitor would show from all of that.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t kVgaFirstPort = 0x3C0;
inline constexpr uint16_t kVgaLastPort = 0x3DF;
inline constexpr uint32_t kVgaWindowFirst = 0xA0000;
inline constexpr uint32_t kVgaWindowLast = 0xAFFFF;
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr uint32_t kPlaneSize = 0x10000;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

enum class VgaMode : uint8_t { Text3, Graphics12 };

struct GraphicsController {
  uint8_t index = 0;
  uint8_t setReset = 0;        // 0
  uint8_t enableSetReset = 0;  // 1
  uint8_t dataRotate = 0;      // 3 (kept, not acted on)
  uint8_t readMapSelect = 0;   // 4
  uint8_t mode = 0;            // 5: bits 0-1 write mode, bit 3 read mode
  uint8_t miscellaneous = 0;   // 6
  uint8_t bitMask = 0xFF;      // 8
};

struct Sequencer {
  uint8_t index = 0;
  uint8_t mapMask = 0x0F;  // 2
};

struct Crtc {
  uint8_t index = 0;
  uint16_t startAddress = 0;   // 0x0C high, 0x0D low
  uint8_t offset = 40;         // 0x13: words per line, 40 = 80 bytes
  uint16_t lineCompare = 0x3FF;  // 0x18, bit 8 in 0x07 bit 4, bit 9 in 0x09 bit 6
  uint8_t overflow = 0x10;     // 0x07
  uint8_t maxScanLine = 0x40;  // 0x09
  uint8_t cursorStart = 14;    // 0x0A
  uint8_t cursorEnd = 15;      // 0x0B
  uint16_t cursorLocation = 0;  // 0x0E high, 0x0F low
};

struct AttributeController {
  uint8_t index = 0;
  bool dataNext = false;        // the index/data flip-flop, reset by reading 0x3DA
  std::array<uint8_t, 16> palette{};
  uint8_t modeControl = 0x01;   // 0x10: bit 5 pixel panning mode
  uint8_t colourPlaneEnable = 0x0F;  // 0x12
  uint8_t pelPanning = 0;       // 0x13
};

class Vga {
 public:
  explicit Vga(Machine& machine);
  ~Vga();
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;

  // ports.cpp side: offsets from 0x3C0.
  uint8_t readPort(uint16_t offset);
  void writePort(uint16_t offset, uint8_t value);
  // The A0000 window, offsets from A0000.
  uint8_t readMemory(uint32_t offset);
  void writeMemory(uint32_t offset, uint8_t value);

  // Mode set, as the video BIOS does it: registers to the mode's defaults,
  // display memory cleared.
  void setMode(VgaMode mode);
  VgaMode mode() const { return mode_; }

  // The picture as the monitor shows it now, without the pointer.
  void render(Frame& frame) const;
  // Renders, lets the mouse driver draw its pointer, hands it to the display.
  void presentFrame();

  // The text screen in B800:0000 (row-major cells of character and attribute).
  uint8_t textChar(int row, int column) const;
  uint8_t textAttribute(int row, int column) const;
  void setTextCursor(uint8_t row, uint8_t column);

  // Direct access for the BIOS and for tests.
  uint8_t* plane(int index) { return planes_[index].data(); }
  const uint8_t* plane(int index) const { return planes_[index].data(); }
  std::array<uint8_t, 4> latches() const { return latches_; }
  GraphicsController& graphics() { return gc_; }
  Sequencer& sequencer() { return seq_; }
  Crtc& crtc() { return crtc_; }
  AttributeController& attribute() { return attr_; }
  bool inVerticalRetrace() const;

  // The default 16-colour palette as 0xRRGGBB.
  static const std::array<uint32_t, 16>& defaultColours();
  // Frames per second of the mode (60 for 12h, 70 for mode 3).
  uint32_t frameRate() const;

 private:
  class Ports;
  class Window;
  void scheduleFrame();

  Machine& machine_;
  VgaMode mode_ = VgaMode::Text3;
  std::array<std::array<uint8_t, kPlaneSize>, 4> planes_{};
  std::array<uint8_t, 4> latches_{};
  GraphicsController gc_;
  Sequencer seq_;
  Crtc crtc_;
  AttributeController attr_;
  uint8_t miscOutput_ = 0x67;
  uint64_t frameStart_ = 0;  // clock tick at which the current frame began
  uint64_t frames_ = 0;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<Window> window_;
};

}  // namespace pc
