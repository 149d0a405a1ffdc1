#include "pc/vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pc/mouse_driver.h"
#include "pc/rom_font.h"

namespace pc {

namespace {

// Mode 12h's attribute palette maps colour 6 to the DAC's brown (0x14) and
// the bright colours to 0x38..0x3F; the DAC's defaults make those the 16
// colours below, which is all the renderer needs to know.
constexpr std::array<uint8_t, 16> kDefaultPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The vertical retrace bit is held for 1/32 of a frame (about 0.5 ms): long
// enough that a program polling it in real time does not miss it between two
// host time slices, short enough to stay an edge a program can wait for.
constexpr uint64_t kRetraceFraction = 32;

}  // namespace

Vga::Vga(Machine& machine)
    : machine_(machine),
      retraceStart_(std::make_unique<Clock::Event>(machine.clock(), [this] { onRetraceStart(); })),
      retraceEdge_(std::make_unique<Clock::Event>(machine.clock(), [] {})),
      sources_(std::make_unique<Sources>()),
      composed_(std::make_unique<Frame>()),
      shown_(std::make_unique<Frame>()) {
  resetRegisters();
  startFrames();
}

Vga::~Vga() = default;

const std::array<uint32_t, 16>& Vga::defaultColours() {
  static const std::array<uint32_t, 16> colours = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return colours;
}

// ---------------------------------------------------------------------------
// Mode set

void Vga::resetRegisters() {
  const bool text = mode_ == VgaMode::Text3;
  gc_ = GraphicsController{};
  gc_.miscellaneous = text ? 0x0E : 0x05;
  gc_.mode = text ? 0x10 : 0x00;
  seq_ = Sequencer{};
  seq_.memoryMode = text ? 0x02 : 0x06;
  seq_.mapMask = text ? 0x03 : 0x0F;
  crtc_ = Crtc{};
  crtc_.registers.fill(0);
  crtc_.registers[0x07] = text ? 0x1F : 0x3E;
  crtc_.registers[0x09] = text ? 0x4F : 0x40;
  crtc_.registers[0x0A] = text ? 0x0D : 0x00;
  crtc_.registers[0x0B] = text ? 0x0E : 0x00;
  crtc_.registers[0x13] = 0x28;
  crtc_.registers[0x18] = 0xFF;
  crtc_.cursorStart = crtc_.registers[0x0A];
  crtc_.cursorEnd = crtc_.registers[0x0B];
  attr_ = AttributeController{};
  attr_.palette = kDefaultPalette;
  attr_.modeControl = text ? 0x0C : 0x01;
  memory_.latch = 0;
  updateWritePath();
  miscOutput_ = text ? 0x67 : 0xE3;
}

void Vga::setMode(VgaMode mode, bool keepMemory) {
  // Counted at the old mode's rate up to here, at the new one's from here.
  framesBefore_ = framesShown();
  mode_ = mode;
  resetRegisters();
  if (!keepMemory) {
    memory_.words().fill(0);
    uint8_t* text = machine_.memory(kTextLinear);
    for (uint32_t i = 0; i < kTextMemorySize; i += 2) {
      text[i] = ' ';
      text[i + 1] = 0x07;
    }
  }
  startFrames();
}

// ---------------------------------------------------------------------------
// Frame timing: the monitor's frames run at the mode's rate from the mode
// set on; the retrace sits at the end of each frame.

uint64_t Vga::frameEnd(uint64_t n) const {
  return tickOfOccurrence(frameOrigin_, n + 1, frameRate());
}

uint64_t Vga::retraceTicks() const {
  return kPitInputHz / frameRate() / kRetraceFraction;
}

void Vga::startFrames() {
  frameOrigin_ = machine_.clock().now();
  frameNumber_ = 0;
  retraceEdge_->cancel();
  // Armed for the first frame whatever there is; the chain goes on only
  // while there is a display to hand the pictures to.
  retraceStart_->schedule(frameEnd(0) - retraceTicks());
}

uint64_t Vga::frameAt(uint64_t now) const {
  // The frame index is rounded down; the exact boundary is tickOfOccurrence's.
  const uint64_t n = (now - frameOrigin_) * frameRate() / kPitInputHz;
  return now >= frameEnd(n) ? n + 1 : n;
}

bool Vga::inVerticalRetrace() const {
  const uint64_t now = machine_.clock().now();
  if (now < frameOrigin_) return false;
  return now >= frameEnd(frameAt(now)) - retraceTicks();
}

uint64_t Vga::framesShown() const {
  const uint64_t now = machine_.clock().now();
  if (now < frameOrigin_) return framesBefore_;
  // Frame n's retrace begins at frameEnd(n) - retraceTicks(); those begun
  // by now are the k = n + 1 >= 1 with floor(k * Hz / rate) <= t.
  const uint64_t t = now - frameOrigin_ + retraceTicks();
  return framesBefore_ + ((t + 1) * frameRate() - 1) / kPitInputHz;
}

void Vga::wakeAtNextEdge() {
  const uint64_t now = machine_.clock().now();
  if (now < frameOrigin_) return;
  const uint64_t end = frameEnd(frameAt(now));
  const uint64_t start = end - retraceTicks();
  const uint64_t edge = now < start ? start : end;
  if (!retraceEdge_->scheduled() || retraceEdge_->due() != edge) retraceEdge_->schedule(edge);
}

void Vga::onRetraceStart() {
  if (!machine_.host().display) return;
  machine_.takeHostInput();
  presentFrame();
  // The next start after now, however late this one ran.
  const uint64_t now = machine_.clock().now();
  frameNumber_ = std::max(frameNumber_ + 1, frameAt(now));
  if (frameEnd(frameNumber_) - retraceTicks() <= now) ++frameNumber_;
  retraceStart_->schedule(frameEnd(frameNumber_) - retraceTicks());
}

struct Vga::Sources {
  bool valid = false;
  std::array<uint32_t, kPlaneSize> planes{};
  uint16_t startAddress = 0, lineCompare = 0;
  uint8_t offset = 0, pelPanning = 0, modeControl = 0, colourPlaneEnable = 0;
  bool paletteSource = false;
  MouseDriver::Look pointer;
};

bool Vga::sameSources() {
  // Everything render() and the pointer use in mode 12h; text mode blinks
  // by the frame count and is composed every time.
  Sources& s = *sources_;
  const MouseDriver::Look pointer = machine_.mouse().look();
  const bool same =
      s.valid && mode_ == VgaMode::Graphics12 && s.startAddress == crtc_.startAddress &&
      s.lineCompare == crtc_.lineCompare && s.offset == crtc_.offset &&
      s.pelPanning == attr_.pelPanning && s.modeControl == attr_.modeControl &&
      s.colourPlaneEnable == attr_.colourPlaneEnable && s.paletteSource == attr_.paletteSource &&
      s.pointer == pointer && s.planes == memory_.words();
  if (same) return true;
  s.valid = mode_ == VgaMode::Graphics12;
  if (s.valid) {
    s.planes = memory_.words();
    s.startAddress = crtc_.startAddress;
    s.lineCompare = crtc_.lineCompare;
    s.offset = crtc_.offset;
    s.pelPanning = attr_.pelPanning;
    s.modeControl = attr_.modeControl;
    s.colourPlaneEnable = attr_.colourPlaneEnable;
    s.paletteSource = attr_.paletteSource;
    s.pointer = pointer;
  }
  return false;
}

void Vga::presentFrame() {
  if (machine_.host().display == nullptr) return;
  // Nothing the picture is made of has changed since the last one was
  // composed: it would be the same picture (cheaper to see than to compose).
  if (framesPosted_ > 0 && sameSources()) return;
  render(*composed_);
  machine_.mouse().drawPointer(*composed_);
  // Only a picture that differs from the last one handed over is shown: a
  // program redrawing the same pixels costs the host nothing.
  const size_t count = size_t(composed_->width) * composed_->height;
  if (framesPosted_ > 0 && composed_->width == shown_->width &&
      composed_->height == shown_->height &&
      std::memcmp(composed_->pixels.data(), shown_->pixels.data(), count) == 0)
    return;
  std::swap(composed_, shown_);
  ++framesPosted_;
  machine_.host().frames.post(*shown_);
}

// ---------------------------------------------------------------------------
// Ports

uint8_t Vga::readPort(uint16_t offset) {
  switch (offset) {
    case kAttributeWriteOffset:
      return static_cast<uint8_t>(attr_.index | (attr_.paletteSource ? 0x20 : 0));
    case kAttributeReadOffset:
      switch (attr_.index) {
        case 0x10:
          return attr_.modeControl;
        case 0x11:
          return attr_.overscan;
        case 0x12:
          return attr_.colourPlaneEnable;
        case 0x13:
          return attr_.pelPanning;
        case 0x14:
          return attr_.colourSelect;
        default:
          return attr_.index < 16 ? attr_.palette[attr_.index] : 0;
      }
    case kMiscOutputWriteOffset:
      return 0x10;  // input status 0: switch sense
    case kSequencerIndexOffset:
      return seq_.index;
    case kSequencerDataOffset:
      switch (seq_.index) {
        case 0:
          return seq_.reset;
        case 1:
          return seq_.clocking;
        case 2:
          return seq_.mapMask;
        case 3:
          return seq_.characterMap;
        case 4:
          return seq_.memoryMode;
        default:
          return 0xFF;
      }
    case kDacMaskOffset:
      return dacMask_;
    case kDacReadIndexOffset:
      return 0x03;  // DAC state: read mode
    case kDacWriteIndexOffset:
      return dacReadIndex_;
    case kDacDataOffset:
      return 0;
    case kMiscOutputReadOffset:
      return miscOutput_;
    case kGraphicsIndexOffset:
      return gc_.index;
    case kGraphicsDataOffset:
      switch (gc_.index) {
        case 0:
          return gc_.setReset;
        case 1:
          return gc_.enableSetReset;
        case 2:
          return gc_.colourCompare;
        case 3:
          return gc_.dataRotate;
        case 4:
          return gc_.readMapSelect;
        case 5:
          return gc_.mode;
        case 6:
          return gc_.miscellaneous;
        case 7:
          return gc_.colourDontCare;
        case 8:
          return gc_.bitMask;
        default:
          return 0xFF;
      }
    case kCrtcIndexOffset:
      return crtc_.index;
    case kCrtcDataOffset:
      return crtc_.index < crtc_.registers.size() ? crtc_.registers[crtc_.index] : 0xFF;
    case kInputStatus1Offset: {
      attr_.dataNext = false;
      // A program polling the bit idles until it changes: wake it then.
      wakeAtNextEdge();
      return inVerticalRetrace() ? (kInputStatusRetrace | kInputStatusDisplayOff) : 0;
    }
    default:
      return 0xFF;
  }
}

void Vga::writePort(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kAttributeWriteOffset:
      writeAttribute(value);
      break;
    case kMiscOutputWriteOffset:
      miscOutput_ = value;
      break;
    case kSequencerIndexOffset:
      seq_.index = value & 0x07;
      break;
    case kSequencerDataOffset:
      switch (seq_.index) {
        case 0:
          seq_.reset = value & 0x03;
          break;
        case 1:
          seq_.clocking = value;
          break;
        case 2:
          seq_.mapMask = value & 0x0F;
          memory_.writePath.mapMask = vga_planes::kPlaneBytes[seq_.mapMask];
          break;
        case 3:
          seq_.characterMap = value;
          break;
        case 4:
          seq_.memoryMode = value;
          break;
        default:
          break;
      }
      break;
    case kDacMaskOffset:
      dacMask_ = value;
      break;
    case kDacReadIndexOffset:
    case kDacWriteIndexOffset:
      dacReadIndex_ = value;
      break;
    case kDacDataOffset:
      break;  // the program keeps the default palette
    case kGraphicsIndexOffset:
      gc_.index = value & 0x0F;
      break;
    case kGraphicsDataOffset:
      writeGraphics(value);
      break;
    case kCrtcIndexOffset:
      crtc_.index = value & 0x1F;
      break;
    case kCrtcDataOffset:
      writeCrtc(value);
      break;
    default:
      break;  // feature control and the monochrome ports are not decoded
  }
}

void Vga::writeAttribute(uint8_t value) {
  if (!attr_.dataNext) {
    attr_.index = value & 0x1F;
    attr_.paletteSource = (value & 0x20) != 0;
    attr_.dataNext = true;
    return;
  }
  attr_.dataNext = false;
  switch (attr_.index) {
    case 0x10:
      attr_.modeControl = value;
      break;
    case 0x11:
      attr_.overscan = value;
      break;
    case 0x12:
      attr_.colourPlaneEnable = value & 0x0F;
      break;
    case 0x13:
      attr_.pelPanning = value & 0x0F;
      break;
    case 0x14:
      attr_.colourSelect = value & 0x0F;
      break;
    default:
      if (attr_.index < 16) attr_.palette[attr_.index] = value & 0x3F;
      break;
  }
}

void Vga::writeGraphics(uint8_t value) {
  switch (gc_.index) {
    case 0:
      gc_.setReset = value & 0x0F;
      break;
    case 1:
      gc_.enableSetReset = value & 0x0F;
      break;
    case 2:
      gc_.colourCompare = value & 0x0F;
      break;
    case 3:
      gc_.dataRotate = value & 0x1F;
      break;
    case 4:
      gc_.readMapSelect = value & 0x03;
      break;
    case 5:
      gc_.mode = value & 0x7B;
      break;
    case 6:
      gc_.miscellaneous = value & 0x0F;
      break;
    case 7:
      gc_.colourDontCare = value & 0x0F;
      break;
    case 8:
      // The bit mask, which the program sets for every column it draws,
      // alone changes nothing else of the window's paths.
      gc_.bitMask = value;
      memory_.writePath.bitMask = vga_planes::kEachPlane * value;
      return;
    default:
      break;
  }
  updateWritePath();
}

void Vga::writeCrtc(uint8_t value) {
  if (crtc_.index >= crtc_.registers.size()) return;
  auto& r = crtc_.registers;
  r[crtc_.index] = value;
  crtc_.startAddress = static_cast<uint16_t>((r[0x0C] << 8) | r[0x0D]);
  crtc_.cursorLocation = static_cast<uint16_t>((r[0x0E] << 8) | r[0x0F]);
  crtc_.cursorStart = r[0x0A];
  crtc_.cursorEnd = r[0x0B];
  crtc_.offset = r[0x13];
  crtc_.lineCompare =
      static_cast<uint16_t>(r[0x18] | ((r[0x07] & 0x10) << 4) | ((r[0x09] & 0x40) << 3));
}

// ---------------------------------------------------------------------------
// Display memory through the graphics controller

void Vga::updateWritePath() {
  using vga_planes::kPlaneBytes;
  DisplayMemory::WritePath& w = memory_.writePath;
  w.mode = gc_.mode & 0x03;
  w.rotate = gc_.dataRotate & 7;
  // Write mode 3 takes no logical operation.
  w.logic = w.mode == 3 ? 0 : (gc_.dataRotate >> 3) & 3;
  w.fromSetReset = kPlaneBytes[gc_.enableSetReset & 0x0F];
  w.setReset = kPlaneBytes[gc_.setReset & 0x0F];
  w.bitMask = vga_planes::kEachPlane * gc_.bitMask;
  w.mapMask = kPlaneBytes[seq_.mapMask & 0x0F];
  if (mode_ == VgaMode::Text3) {
    w.kind = DisplayMemory::WindowWrite::Closed;
  } else if (w.mode == 1) {
    w.kind = DisplayMemory::WindowWrite::Latches;
  } else if (w.mode == 0 && w.rotate == 0 && w.logic == 0) {
    w.kind = DisplayMemory::WindowWrite::Plain;
    w.setReset &= w.fromSetReset;
  } else {
    w.kind = DisplayMemory::WindowWrite::General;
  }
  DisplayMemory::ReadPath& r = memory_.readPath;
  r.open = mode_ != VgaMode::Text3;
  r.compare = (gc_.mode & 0x08) != 0;
  r.shift = static_cast<uint8_t>(8 * (gc_.readMapSelect & 3));
  r.colourCompare = kPlaneBytes[gc_.colourCompare & 0x0F];
  r.colourDontCare = kPlaneBytes[gc_.colourDontCare & 0x0F];
}

uint8_t Vga::planePixel(uint32_t byteAddress, int bit) const {
  byteAddress &= 0xFFFF;
  uint8_t colour = 0;
  for (int i = 0; i < 4; ++i) colour |= ((plane(i)[byteAddress] >> bit) & 1) << i;
  return colour;
}

// ---------------------------------------------------------------------------
// Rendering

void Vga::render(Frame& frame) const {
  frame.width = 640;
  if (mode_ == VgaMode::Text3) {
    frame.height = kTextRows * kTextCellHeight;
    renderText(frame);
  } else {
    frame.height = 480;
    renderGraphics(frame);
  }
  if (!attr_.paletteSource) {
    // With the palette address source bit clear the attribute controller
    // is open for programming and the screen shows only the border.
    std::fill_n(frame.pixels.begin(), size_t{frame.width} * frame.height, uint8_t{0});
  }
}

namespace {

// Each plane byte spread to eight pixel bytes of 0 or 1, leftmost pixel
// first: four lookups and shifts give eight pixels' colours at once. The
// eight bytes are stored as one word, lowest byte leftmost.
static_assert(std::endian::native == std::endian::little);
struct SpreadTable {
  std::array<uint64_t, 256> bits{};
  SpreadTable() {
    for (int b = 0; b < 256; ++b) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i)
        if ((b >> (7 - i)) & 1) v |= uint64_t{1} << (8 * i);
      bits[b] = v;
    }
  }
};
const SpreadTable kSpread;

}  // namespace

void Vga::renderGraphics(Frame& frame) const {
  const uint32_t lineBytes = uint32_t{crtc_.offset} * 2;
  const int pan = attr_.pelPanning & 7;
  const bool panBelowSplit = (attr_.modeControl & kModeControlPixelPanning) == 0;
  const uint64_t planeEnable = 0x0101010101010101ull * attr_.colourPlaneEnable;
  uint32_t lineAddress = crtc_.startAddress;
  int linePan = pan;
  const uint8_t* bytes = memory_.bytes();  // plane i is byte i of each offset's word
  // One line fetched with one byte to spare for the panning.
  std::array<uint8_t, 648> line{};
  for (int y = 0; y < 480; ++y) {
    for (uint32_t i = 0; i < 81; ++i) {
      const uint32_t a = (lineAddress + i) & 0xFFFF;
      const uint8_t* b = bytes + 4 * a;
      const uint64_t pixels = kSpread.bits[b[0]] | (kSpread.bits[b[1]] << 1) |
                              (kSpread.bits[b[2]] << 2) | (kSpread.bits[b[3]] << 3);
      const uint64_t shown = pixels & planeEnable;
      std::memcpy(&line[i * 8], &shown, 8);
    }
    // The panning shifts the first byte's pixels out to the left.
    std::memcpy(&frame.pixels[size_t(y) * 640], &line[linePan], 640);
    // At the line compare line the address counter restarts at 0; with
    // pixel panning mode set the lines below it are not panned.
    if (y == crtc_.lineCompare) {
      lineAddress = 0;
      if (!panBelowSplit) linePan = 0;
    } else {
      lineAddress += lineBytes;
    }
  }
}

uint8_t Vga::textChar(int row, int column) const {
  const uint32_t cell = (crtc_.startAddress + uint32_t(row) * kTextColumns + column) & 0x3FFF;
  return machine_.memory(kTextLinear)[cell * 2];
}

uint8_t Vga::textAttribute(int row, int column) const {
  const uint32_t cell = (crtc_.startAddress + uint32_t(row) * kTextColumns + column) & 0x3FFF;
  return machine_.memory(kTextLinear)[cell * 2 + 1];
}

void Vga::renderText(Frame& frame) const {
  const bool blinkMode = (attr_.modeControl & kModeControlBlink) != 0;
  // The character blink runs at a 32-frame cycle, the cursor at 16.
  const uint64_t frames = framesShown();
  const bool blinkOn = (frames / 16) % 2 == 0;
  const bool cursorOn = (frames / 8) % 2 == 0;
  const int cursorCell = int(crtc_.cursorLocation) - int(crtc_.startAddress);
  const bool cursorShown = (crtc_.cursorStart & 0x20) == 0 && cursorOn && cursorCell >= 0 &&
                           cursorCell < kTextColumns * kTextRows;
  const int cursorFirst = crtc_.cursorStart & 0x1F, cursorLast = crtc_.cursorEnd & 0x1F;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t ch = textChar(row, column);
      const uint8_t at = textAttribute(row, column);
      const uint8_t fg = at & 0x0F;
      const uint8_t bg = blinkMode ? ((at >> 4) & 0x07) : (at >> 4);
      const bool hidden = blinkMode && (at & 0x80) != 0 && !blinkOn;
      const bool cursorHere = cursorShown && cursorCell == row * kTextColumns + column;
      for (int line = 0; line < kTextCellHeight; ++line) {
        uint8_t bits = hidden ? 0 : kRomFont8x16[size_t(ch) * kTextCellHeight + line];
        if (cursorHere && line >= cursorFirst && line <= cursorLast) bits = 0xFF;
        uint8_t* out = &frame.pixels[size_t(row * kTextCellHeight + line) * 640 + column * 8];
        for (int b = 0; b < 8; ++b) out[b] = ((bits >> (7 - b)) & 1) ? fg : bg;
      }
    }
  }
}

template class Ports<Vga>;

}  // namespace pc
