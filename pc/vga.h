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
#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t kVgaFirstPort = 0x3C0;
inline constexpr uint16_t kVgaLastPort = 0x3DF;
inline constexpr uint32_t kVgaWindowFirst = 0xA0000;
inline constexpr uint32_t kVgaWindowLast = 0xAFFFF;
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr uint32_t kTextLinear = 0xB8000;
inline constexpr uint32_t kTextMemorySize = 0x8000;
inline constexpr uint32_t kPlaneSize = 0x10000;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextCellHeight = 16;

// Port offsets from 0x3C0.
inline constexpr uint16_t kAttributeWrite = 0x00;
inline constexpr uint16_t kAttributeRead = 0x01;
inline constexpr uint16_t kMiscOutputWrite = 0x02;  // read: input status 0
inline constexpr uint16_t kSequencerIndex = 0x04;
inline constexpr uint16_t kSequencerData = 0x05;
inline constexpr uint16_t kDacMask = 0x06;
inline constexpr uint16_t kDacReadIndex = 0x07;
inline constexpr uint16_t kDacWriteIndex = 0x08;
inline constexpr uint16_t kDacData = 0x09;
inline constexpr uint16_t kMiscOutputRead = 0x0C;
inline constexpr uint16_t kGraphicsIndex = 0x0E;
inline constexpr uint16_t kGraphicsData = 0x0F;
inline constexpr uint16_t kCrtcIndex = 0x14;
inline constexpr uint16_t kCrtcData = 0x15;
inline constexpr uint16_t kInputStatus1 = 0x1A;

inline constexpr uint8_t kInputStatusRetrace = 0x08;
inline constexpr uint8_t kInputStatusDisplayOff = 0x01;

enum class VgaMode : uint8_t { Text3, Graphics12 };

// One plane of display memory, inside the words that hold the four planes'
// bytes of each address side by side (Vga::planeWords): byte `index` of
// every word, addressed as a plane's own offsets.
static_assert(std::endian::native == std::endian::little);
template <class Byte>
class PlaneBytes {
 public:
  PlaneBytes(Byte* words, int index) : bytes_(words + index) {}
  Byte& operator[](uint32_t offset) const { return bytes_[4 * size_t{offset}]; }

 private:
  Byte* bytes_;
};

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

  // Port handlers (offsets from 0x3C0) and the A0000 window (offsets from
  // A0000, which the machine decodes itself: Machine::read8 and write8).
  uint8_t readPort(uint16_t offset);
  void writePort(uint16_t offset, uint8_t value);
  uint8_t readMemory(uint32_t offset);
  void writeMemory(uint32_t offset, uint8_t value);
  // The same for an offset known to be below kPlaneSize (the machine's).
  uint8_t readWindow(uint32_t offset);
  void writeWindow(uint32_t offset, uint8_t value);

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
  PlaneBytes<uint8_t> plane(int index) { return {planeBytes(), index}; }
  PlaneBytes<const uint8_t> plane(int index) const { return {planeBytes(), index}; }
  std::vector<uint8_t> planeCopy(int index) const;
  uint32_t* planeWords() { return planes_.data(); }
  const uint32_t* planeWords() const { return planes_.data(); }
  std::array<uint8_t, 4> latches() const {
    return {static_cast<uint8_t>(latch_), static_cast<uint8_t>(latch_ >> 8),
            static_cast<uint8_t>(latch_ >> 16), static_cast<uint8_t>(latch_ >> 24)};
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
  // The display memory path: the four planes' bytes at `offset` into the
  // latches (and answered), and a result's bytes stored in the planes the
  // map mask enables.
  uint32_t loadLatches(uint32_t offset);
  void storePlanes(uint32_t offset, uint32_t bytes);
  // What a read and a write through the window do, taken from the mode and
  // the graphics controller's registers whenever one of them changes.
  enum class WindowWrite : uint8_t {
    Closed,   // text mode: the window is not decoded
    Plain,    // write mode 0 without rotation or logical operation
    Latches,  // write mode 1
    General,  // the rest
  };
  struct WritePath {
    WindowWrite kind = WindowWrite::Closed;
    uint8_t mode = 0, rotate = 0, logic = 0;
    // A byte per plane; when Plain, setReset only where fromSetReset is set.
    uint32_t fromSetReset = 0, setReset = 0, bitMask = 0;
  };
  struct ReadPath {
    bool open = false;                               // graphics mode
    bool compare = false;                            // read mode 1
    uint8_t shift = 0;                               // read mode 0: 8 x read map select
    uint32_t colourCompare = 0, colourDontCare = 0;  // a byte per plane
  };
  void updateWritePath();

  // The words' bytes, lowest address first: plane i is byte i of each word
  // on a little-endian host (which the renderer takes for granted too).
  uint8_t* planeBytes() { return reinterpret_cast<uint8_t*>(planes_.data()); }
  const uint8_t* planeBytes() const { return reinterpret_cast<const uint8_t*>(planes_.data()); }

  Machine& machine_;
  VgaMode mode_ = VgaMode::Text3;
  // Display memory: the four planes' bytes of each offset in one word, so
  // that the latches load and store with one access.
  std::array<uint32_t, kPlaneSize> planes_{};
  uint32_t latch_ = 0;  // the four latches, plane i in bits 8i..8i+7
  WritePath write_;
  ReadPath read_;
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

// ---------------------------------------------------------------------------
// Display memory through the graphics controller, defined here so that the
// machine's decoding of the A0000 window (Machine::read8, write8) takes it
// in without a call: the compare screen's diagrams read and write it a
// thousand times a block.

namespace vga_planes {
// Each plane's byte of a 32-bit word is its plane's: plane i in bits
// 8i..8i+7, as the latches hold the four planes' bytes side by side.
constexpr uint32_t kEachPlane = 0x01010101;
// A 4-bit plane mask (map mask, set/reset, ...) spread to 0xFF or 0x00 per plane.
constexpr std::array<uint32_t, 16> kPlaneBytes = [] {
  std::array<uint32_t, 16> t{};
  for (uint32_t m = 0; m < 16; ++m)
    for (uint32_t i = 0; i < 4; ++i)
      if ((m >> i) & 1) t[m] |= 0xFFu << (8 * i);
  return t;
}();

inline uint8_t rotateRight(uint8_t value, int count) {
  count &= 7;
  return static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}
}  // namespace vga_planes

inline uint32_t Vga::loadLatches(uint32_t offset) {
  latch_ = planes_[offset];
  return latch_;
}

inline uint8_t Vga::readMemory(uint32_t offset) {
  return offset < kPlaneSize ? readWindow(offset) : 0xFF;
}

inline void Vga::writeMemory(uint32_t offset, uint8_t value) {
  if (offset < kPlaneSize) writeWindow(offset, value);
}

inline uint8_t Vga::readWindow(uint32_t offset) {
  // In text mode the window at A0000 is not decoded; text lives at B8000.
  const ReadPath& r = read_;
  if (!r.open) return 0xFF;
  const uint32_t latch = loadLatches(offset);
  if (!r.compare) return static_cast<uint8_t>(latch >> r.shift);
  // Read mode 1: a bit is set where the pixel matches the colour compare
  // register in every plane that colour don't care selects.
  const uint32_t differs = (latch ^ r.colourCompare) & r.colourDontCare;
  return static_cast<uint8_t>(~(differs | differs >> 8 | differs >> 16 | differs >> 24));
}

inline void Vga::writeWindow(uint32_t offset, uint8_t value) {
  // All four planes at once, one byte each: the data, the logical operation
  // with the latches, then the bit mask choosing between the two.
  const WritePath& w = write_;
  switch (w.kind) {
    case WindowWrite::Closed:
      return;
    case WindowWrite::Plain: {
      // As the program draws: the byte or set/reset in each plane, through
      // the bit mask.
      const uint32_t data = (vga_planes::kEachPlane * value & ~w.fromSetReset) | w.setReset;
      storePlanes(offset, (data & w.bitMask) | (latch_ & ~w.bitMask));
      return;
    }
    case WindowWrite::Latches:
      storePlanes(offset, latch_);
      return;
    case WindowWrite::General:
      break;
  }
  const uint8_t rotated = vga_planes::rotateRight(value, w.rotate);
  uint32_t data;
  uint32_t mask = w.bitMask;
  if (w.mode == 0) {
    data = (vga_planes::kEachPlane * rotated & ~w.fromSetReset) | (w.setReset & w.fromSetReset);
  } else if (w.mode == 2) {
    data = vga_planes::kPlaneBytes[value & 0x0F];
  } else {  // 3: the rotated data ANDed with the bit mask selects set/reset bits
    data = w.setReset;
    mask &= vga_planes::kEachPlane * rotated;
  }
  switch (w.logic) {
    case 1:
      data &= latch_;
      break;
    case 2:
      data |= latch_;
      break;
    case 3:
      data ^= latch_;
      break;
    default:
      break;
  }
  storePlanes(offset, (data & mask) | (latch_ & ~mask));
}

inline void Vga::storePlanes(uint32_t offset, uint32_t bytes) {
  // Only the planes the map mask enables are written.
  const uint32_t enabled = vga_planes::kPlaneBytes[seq_.mapMask & 0x0F];
  planes_[offset] = (planes_[offset] & ~enabled) | (bytes & enabled);
}

}  // namespace pc
