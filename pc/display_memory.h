// Mode 12h's display memory as the CPU reaches it through the A0000 window:
// the four planes, the latches, and what a read and a write do with them
// (set/reset, rotation, logical operation, bit mask, map mask, in that
// order). The VGA owns it and sets its paths from its registers; it is kept
// apart from the rest of the VGA, and defined inline, so that the machine's
// byte access (Machine::read8, write8) takes it in where the program calls:
// the compare screen's diagrams read and write it a thousand times a block.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

inline constexpr uint32_t kVgaWindowFirst = 0xA0000;
inline constexpr uint32_t kVgaWindowLast = 0xAFFFF;
inline constexpr uint32_t kPlaneSize = 0x10000;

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

// One plane of display memory, inside the words that hold the four planes'
// bytes of each offset side by side: byte `index` of every word (plane i is
// byte i on a little-endian host, which the renderer takes for granted too),
// addressed by the plane's own offsets.
static_assert(std::endian::native == std::endian::little);
template <class Byte>
class PlaneBytes {
 public:
  PlaneBytes(Byte* words, int index) : bytes_(words + index) {}
  Byte& operator[](uint32_t offset) const { return bytes_[4 * size_t{offset}]; }

 private:
  Byte* bytes_;
};

class DisplayMemory {
 public:
  // What a write through the window does, taken from the mode and the
  // graphics controller's and sequencer's registers whenever one of them
  // changes (Vga::updateWritePath).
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
    uint32_t mapMask = 0;  // the planes written
  };
  struct ReadPath {
    bool open = false;                               // graphics mode
    bool compare = false;                            // read mode 1
    uint8_t shift = 0;                               // read mode 0: 8 x read map select
    uint32_t colourCompare = 0, colourDontCare = 0;  // a byte per plane
  };

  // A read and a write through the window, at an offset below kPlaneSize.
  uint8_t read(uint32_t offset);
  void write(uint32_t offset, uint8_t value);

  WritePath writePath;
  ReadPath readPath;
  uint32_t latch = 0;  // the four latches, plane i in bits 8i..8i+7

  PlaneBytes<uint8_t> plane(int index) { return {bytes(), index}; }
  PlaneBytes<const uint8_t> plane(int index) const { return {bytes(), index}; }
  std::vector<uint8_t> planeCopy(int index) const {
    std::vector<uint8_t> copy(kPlaneSize);
    const PlaneBytes<const uint8_t> from = plane(index);
    for (uint32_t i = 0; i < kPlaneSize; ++i) copy[i] = from[i];
    return copy;
  }
  // The four planes' bytes of each offset in one word, plane i in bits
  // 8i..8i+7, as the latches hold them.
  std::array<uint32_t, kPlaneSize>& words() { return planes_; }
  const std::array<uint32_t, kPlaneSize>& words() const { return planes_; }
  // The words' bytes, lowest address first.
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(planes_.data()); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(planes_.data()); }

 private:
  std::array<uint32_t, kPlaneSize> planes_{};
};

inline uint8_t DisplayMemory::read(uint32_t offset) {
  // In text mode the window at A0000 is not decoded; text lives at B8000.
  const ReadPath& r = readPath;
  if (!r.open) return 0xFF;
  latch = planes_[offset];
  if (!r.compare) return static_cast<uint8_t>(latch >> r.shift);
  // Read mode 1: a bit is set where the pixel matches the colour compare
  // register in every plane that colour don't care selects.
  const uint32_t differs = (latch ^ r.colourCompare) & r.colourDontCare;
  return static_cast<uint8_t>(~(differs | differs >> 8 | differs >> 16 | differs >> 24));
}

inline void DisplayMemory::write(uint32_t offset, uint8_t value) {
  // All four planes at once, one byte each: the data, the logical operation
  // with the latches, then the bit mask choosing between the two; only the
  // planes the map mask enables are written.
  const WritePath& w = writePath;
  uint32_t bytes;
  switch (w.kind) {
    case WindowWrite::Closed:
      return;
    case WindowWrite::Plain: {
      // As the program draws: the byte or set/reset in each plane, through
      // the bit mask.
      const uint32_t data = (vga_planes::kEachPlane * value & ~w.fromSetReset) | w.setReset;
      bytes = (data & w.bitMask) | (latch & ~w.bitMask);
      break;
    }
    case WindowWrite::Latches:
      bytes = latch;
      break;
    case WindowWrite::General:
    default: {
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
          data &= latch;
          break;
        case 2:
          data |= latch;
          break;
        case 3:
          data ^= latch;
          break;
        default:
          break;
      }
      bytes = (data & mask) | (latch & ~mask);
      break;
    }
  }
  planes_[offset] = (planes_[offset] & ~w.mapMask) | (bytes & w.mapMask);
}

}  // namespace pc
