// The VGA: four 64 KiB planes behind the A0000 window, the graphics
// controller with its latches, the sequencer's map mask, the CRTC's start
// address, offset and line compare, the attribute controller's panning, the
// input status retrace bit, and text mode 3 in B800:0000. The renderer
// composes the picture a monitor would show from all of that.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/display_memory.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t kVgaFirstPort = 0x3C0;
inline constexpr uint16_t kVgaLastPort = 0x3DF;
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr uint32_t kTextLinear = 0xB8000;
inline constexpr uint32_t kTextMemorySize = 0x8000;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextCellHeight = 16;

// Port offsets from 0x3C0.
inline constexpr uint16_t kAttributeWriteOffset = 0x00;
inline constexpr uint16_t kAttributeReadOffset = 0x01;
inline constexpr uint16_t kMiscOutputWriteOffset = 0x02;  // read: input status 0
inline constexpr uint16_t kSequencerIndexOffset = 0x04;
inline constexpr uint16_t kSequencerDataOffset = 0x05;
inline constexpr uint16_t kDacMaskOffset = 0x06;
inline constexpr uint16_t kDacReadIndexOffset = 0x07;
inline constexpr uint16_t kDacWriteIndexOffset = 0x08;
inline constexpr uint16_t kDacDataOffset = 0x09;
inline constexpr uint16_t kMiscOutputReadOffset = 0x0C;
inline constexpr uint16_t kGraphicsIndexOffset = 0x0E;
inline constexpr uint16_t kGraphicsDataOffset = 0x0F;
inline constexpr uint16_t kCrtcIndexOffset = 0x14;
inline constexpr uint16_t kCrtcDataOffset = 0x15;
inline constexpr uint16_t kInputStatus1Offset = 0x1A;

inline constexpr uint8_t kInputStatusRetrace = 0x08;
inline constexpr uint8_t kInputStatusDisplayOff = 0x01;

enum class VgaMode : uint8_t { Text3, Graphics12 };

struct GraphicsController {
  uint8_t index = 0;
  uint8_t setReset = 0;           // 0
  uint8_t enableSetReset = 0;     // 1
  uint8_t colourCompare = 0;      // 2
  uint8_t dataRotate = 0;         // 3: bits 0-2 rotate count, bits 3-4 logical operation
  uint8_t readMapSelect = 0;      // 4
  uint8_t mode = 0;               // 5: bits 0-1 write mode, bit 3 read mode
  uint8_t miscellaneous = 0x05;   // 6
  uint8_t colourDontCare = 0x0F;  // 7
  uint8_t bitMask = 0xFF;         // 8
};

struct Sequencer {
  uint8_t index = 0;
  uint8_t reset = 0x03;       // 0
  uint8_t clocking = 0x01;    // 1
  uint8_t mapMask = 0x0F;     // 2
  uint8_t characterMap = 0;   // 3
  uint8_t memoryMode = 0x06;  // 4
};

struct Crtc {
  uint8_t index = 0;
  std::array<uint8_t, 0x19> registers{};  // as written, for reading back
  // Decoded from the registers above.
  uint16_t startAddress = 0;     // 0x0C high, 0x0D low
  uint8_t offset = 40;           // 0x13: words per line, 40 = 80 bytes
  uint16_t lineCompare = 0x3FF;  // 0x18, bit 8 in 0x07 bit 4, bit 9 in 0x09 bit 6
  uint8_t cursorStart = 13;      // 0x0A (bit 5 turns the cursor off)
  uint8_t cursorEnd = 14;        // 0x0B
  uint16_t cursorLocation = 0;   // 0x0E high, 0x0F low
};

struct AttributeController {
  uint8_t index = 0;
  bool paletteSource = true;  // index bit 5: clear blanks the display
  bool dataNext = false;      // the index/data flip-flop, reset by reading 0x3DA
  std::array<uint8_t, 16> palette{};
  uint8_t modeControl = 0x01;        // 0x10: bit 3 blink, bit 5 pixel panning mode
  uint8_t overscan = 0;              // 0x11
  uint8_t colourPlaneEnable = 0x0F;  // 0x12
  uint8_t pelPanning = 0;            // 0x13
  uint8_t colourSelect = 0;          // 0x14
};

inline constexpr uint8_t kModeControlBlink = 0x08;
inline constexpr uint8_t kModeControlPixelPanning = 0x20;

class Vga {
 public:
  explicit Vga(Machine& machine);
  ~Vga();
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;

  // Port handlers (offsets from 0x3C0). The A0000 window is the display
  // memory's, which the machine decodes itself (Machine::read8 and write8).
  uint8_t readPort(uint16_t offset);
  void writePort(uint16_t offset, uint8_t value);
  DisplayMemory& displayMemory() { return memory_; }

  // A mode set as the video BIOS does it: every register to the mode's
  // defaults and, unless `keepMemory`, display memory cleared (planes to 0;
  // text cells to grey blanks).
  void setMode(VgaMode mode, bool keepMemory = false);
  VgaMode mode() const { return mode_; }

  // The picture as the monitor shows it now, without the mouse pointer:
  // 640x480 in mode 12h, 640x400 in text mode.
  void render(Frame& frame) const;
  // The picture with the pointer drawn over it, handed over to the host's
  // display (HostInterfaces::frames) when it differs from the last one
  // handed over; each retrace start does it while there is a display.
  void presentFrame();
  // Pictures handed over so far.
  uint64_t framesPosted() const { return framesPosted_; }

  // The text screen in B800:0000 as the CRTC shows it.
  uint8_t textChar(int row, int column) const;
  uint8_t textAttribute(int row, int column) const;

  // Direct access for the BIOS and for tests: a plane's bytes, a copy of
  // them, and all four planes as words (plane i in bits 8i..8i+7 of the word
  // of each offset, as the latches hold them).
  PlaneBytes<uint8_t> plane(int index) { return memory_.plane(index); }
  PlaneBytes<const uint8_t> plane(int index) const { return memory_.plane(index); }
  std::vector<uint8_t> planeCopy(int index) const { return memory_.planeCopy(index); }
  uint32_t* planeWords() { return memory_.words().data(); }
  const uint32_t* planeWords() const { return memory_.words().data(); }
  std::array<uint8_t, 4> latches() const {
    const uint32_t l = memory_.latch;
    return {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l >> 16),
            static_cast<uint8_t>(l >> 24)};
  }
  const GraphicsController& graphics() const { return gc_; }
  const Sequencer& sequencer() const { return seq_; }
  const Crtc& crtc() const { return crtc_; }
  const AttributeController& attribute() const { return attr_; }
  // The colour index 0..15 of a pixel in plane memory at line * 80 bytes.
  uint8_t planePixel(uint32_t byteAddress, int bit) const;

  bool inVerticalRetrace() const;
  // Frames per second of the mode: 60 in mode 12h, 70 in text mode.
  uint32_t frameRate() const { return mode_ == VgaMode::Text3 ? 70 : 60; }
  // Retraces begun since power-on (the text blink counts them).
  uint64_t framesShown() const;

  // The default 16-colour palette as 0xRRGGBB.
  static const std::array<uint32_t, 16>& defaultColours();

 private:
  void writeAttribute(uint8_t value);
  void writeCrtc(uint8_t value);
  void writeGraphics(uint8_t value);
  void resetRegisters();
  void startFrames();
  void onRetraceStart();
  // The frame whose retrace is the next to end, at the clock's tick.
  uint64_t frameAt(uint64_t now) const;
  void wakeAtNextEdge();
  uint64_t frameEnd(uint64_t n) const;
  uint64_t retraceTicks() const;
  void renderText(Frame& frame) const;
  void renderGraphics(Frame& frame) const;
  // The display memory's paths, from the mode and the graphics controller's
  // and sequencer's registers, whenever one of them changes.
  void updateWritePath();

  Machine& machine_;
  VgaMode mode_ = VgaMode::Text3;
  DisplayMemory memory_;
  GraphicsController gc_;
  Sequencer seq_;
  Crtc crtc_;
  AttributeController attr_;
  uint8_t miscOutput_ = 0x67;
  uint8_t dacMask_ = 0xFF;
  uint8_t dacReadIndex_ = 0;
  uint64_t frameOrigin_ = 0;   // tick at which frame 0 of the current mode began
  uint64_t frameNumber_ = 0;   // with a display: the frame whose retrace start comes next
  uint64_t framesBefore_ = 0;  // retraces begun before the current mode's frame 0
  // The retrace bit is computed from the clock when it is read; these events
  // only wake the machine. The handover runs at each retrace start while a
  // display shows the pictures; the edge wakes a program that polls the bit
  // at its next change, and only that poll arms it, so a machine that waits
  // for anything else sleeps through the frames.
  std::unique_ptr<Clock::Event> retraceStart_;
  std::unique_ptr<Clock::Event> retraceEdge_;
  // What the last graphics picture was composed from; while none of it
  // changes, neither does the picture.
  struct Sources;
  bool sameSources();
  std::unique_ptr<Sources> sources_;
  std::unique_ptr<Frame> composed_;  // scratch for the next picture
  std::unique_ptr<Frame> shown_;     // the last picture handed over
  uint64_t framesPosted_ = 0;
};

// Instantiated beside the handlers, which it then calls inline.
extern template class Ports<Vga>;

}  // namespace pc
