// The screen primitives. Everything reaches the display through the video
// BIOS, the VGA's registers and display memory at A000, as a DOS program does.
#include "ui/screen.h"

#include "frame/program.h"
#include "pc/bios_data_area.h"
#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"
#include "ui/font.h"
#include "ui/vga_registers.h"

namespace {

constexpr uint16_t kTextSegment = 0xB800;
constexpr uint32_t kTextMemoryBytes = 0x8000;
constexpr uint8_t kTextColumns = 80;
constexpr uint8_t kTextRows = 25;

constexpr uint8_t kTeletypeColour = kYellow;

// A register sequence that no handler may interleave with. The flag is put
// back as it was, so a sequence inside a handler does not open it to others.
class InterruptsOff {
 public:
  explicit InterruptsOff(pc::Machine& m) : m_(m), wasOn_(m.interruptFlag()) { m_.cli(); }
  ~InterruptsOff() {
    if (wasOn_) m_.sti();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  pc::Machine& m_;
  bool wasOn_;
};

void graphicsRegister(pc::Machine& m, uint8_t index, uint8_t value) {
  m.out8(kGraphicsIndex, index);
  m.out8(kGraphicsData, value);
}

void selectWriteMode0(pc::Machine& m) {
  m.out8(kGraphicsIndex, kGcMode);
  const uint8_t mode = m.in8(kGraphicsData);
  m.out8(kGraphicsData, mode & 0xFC);
}

uint16_t crtcBase(pc::Machine& m) {
  return m.read16(pc::kBiosCrtcBase);
}

void crtcRegister(pc::Machine& m, uint8_t index, uint8_t value) {
  const uint16_t base = crtcBase(m);
  m.out8(base, index);
  m.out8(base + 1, value);
}

pc::FarPtr pixelByte(uint16_t x, uint16_t y) {
  return {kDisplaySegment, static_cast<uint16_t>(80u * y + x / 8u)};
}

}  // namespace

// Graphics screen ------------------------------------------------------------

void setGraphicsScreen(Program& p) {
  pc::VideoBios& video = p.pc.video();
  video.setMode(kGraphicsMode);
  video.loadGraphicsFont(ui::kFont8x10.data(), 10, 0, kScreenRows);
}

void writeText(Program& p, const uint8_t* text, uint16_t length, uint8_t row, uint8_t column,
               uint8_t colour) {
  hidePointer(p);
  p.pc.video().writeString(0, colour, text, length, row, column);
  showPointer(p);
}

void writeText(Program& p, std::string_view text, uint8_t row, uint8_t column, uint8_t colour) {
  writeText(p, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()),
            row, column, colour);
}

void invertCells(Program& p, uint8_t row, uint8_t column, uint16_t count) {
  hidePointer(p);
  pc::VideoBios& video = p.pc.video();
  video.setCursor(0, row, column);
  video.writeChar(kFullBlock, 0, kInvertAttribute, count);
  showPointer(p);
}

void invertCursorCell(Program& p) {
  p.pc.video().writeChar(kFullBlock, 0, kInvertAttribute, 1);
}

void setTextCursor(Program& p, uint8_t row, uint8_t column) {
  p.pc.video().setCursor(0, row, column);
}

void teletypeChar(Program& p, uint8_t code) {
  p.pc.video().teletype(code, kTeletypeColour);
}

void teletypeText(Program& p, const uint8_t* text, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) teletypeChar(p, text[i]);
}

uint8_t formatNumber(uint16_t value, uint8_t width, bool isSigned, uint8_t* buffer) {
  const bool negative = isSigned && static_cast<int16_t>(value) < 0;
  uint16_t magnitude = negative ? static_cast<uint16_t>(0u - value) : value;

  uint8_t digits[5];
  uint8_t digitCount = 0;
  do {
    digits[digitCount++] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  const uint8_t characters = digitCount + (negative ? 1 : 0);
  uint8_t out = 0;
  while (out + characters < width) buffer[out++] = ' ';
  if (negative) buffer[out++] = '-';
  while (digitCount > 0) buffer[out++] = digits[--digitCount];
  return out;
}

void putPixel(Program& p, uint16_t x, uint16_t y, uint8_t colour) {
  pc::Machine& m = p.pc;
  InterruptsOff off(m);
  selectWriteMode0(m);
  graphicsRegister(m, kGcEnableSetReset, 0x0F);
  graphicsRegister(m, kGcSetReset, colour);
  graphicsRegister(m, kGcBitMask, static_cast<uint8_t>(0x80u >> (x % 8)));
  // The read loads the latches, so the seven unmasked pixels are written back unchanged.
  const pc::FarPtr at = pixelByte(x, y);
  const uint8_t latched = m.read8(at);
  m.write8(at, latched);
  graphicsRegister(m, kGcEnableSetReset, 0);
  graphicsRegister(m, kGcBitMask, 0xFF);
}

bool pixelBit0(Program& p, uint16_t x, uint16_t y) {
  pc::Machine& m = p.pc;
  InterruptsOff off(m);
  selectWriteMode0(m);
  graphicsRegister(m, kGcReadMapSelect, 0);
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x % 8));
  graphicsRegister(m, kGcBitMask, mask);
  const bool set = (m.read8(pixelByte(x, y)) & mask) != 0;
  graphicsRegister(m, kGcBitMask, 0xFF);
  return set;
}

void drawPixelRun(Program& p, uint16_t x, uint16_t y, uint16_t count, RunDirection direction,
                  uint8_t colour, bool dotted) {
  pc::VideoBios& video = p.pc.video();
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t c = (dotted && i % 2 == 1) ? kBlack : colour;
    if (direction == RunDirection::Horizontal)
      video.writePixel(c, 0, static_cast<uint16_t>(x + i), y);
    else
      video.writePixel(c, 0, x, static_cast<uint16_t>(y + i));
  }
}

void clearDisplayMemory(Program& p) {
  pc::Machine& m = p.pc;
  {
    InterruptsOff off(m);
    graphicsRegister(m, kGcBitMask, 0xFF);
    m.out8(kSequencerIndex, kSeqMapMask);
    m.out8(kSequencerData, 0x0F);
  }
  uint16_t offset = 0;
  do {
    const pc::FarPtr at{kDisplaySegment, offset};
    (void)m.read8(at);
    m.write8(at, 0);
  } while (++offset != 0);
}

void waitVerticalRetrace(Program& p) {
  pc::Machine& m = p.pc;
  const uint16_t status = crtcBase(m) + 6;
  // Inside a retrace already: its beginning has passed, so wait for the next one.
  while (m.in8(status) & kVerticalRetrace) m.idle();
  while (!(m.in8(status) & kVerticalRetrace)) m.idle();
}

void enableSplitScreen(Program& p) {
  pc::Machine& m = p.pc;
  waitVerticalRetrace(p);  // also leaves the attribute flip-flop at its index state
  InterruptsOff off(m);
  m.out8(kAttributePort, kAcModeControl);
  // Graphics mode with pixel panning mode: the part below the split shows panning 0.
  m.out8(kAttributePort, 0x21);
  m.out8(kAttributePort, kAcPaletteEnable);

  // Line compare 0x150 = 336: bits 0..7 in 0x18, bit 8 in the overflow
  // register's bit 4, bit 9 in the maximum scan line register's bit 6.
  const uint16_t base = crtcBase(m);
  crtcRegister(m, kCrtcLineCompare, 0x50);
  m.out8(base, kCrtcOverflow);
  const uint8_t overflow = m.in8(base + 1);
  m.out8(base + 1, overflow | 0x10);
  m.out8(base, kCrtcMaxScanLine);
  const uint8_t maxScan = m.in8(base + 1);
  m.out8(base + 1, maxScan & ~0x40);
}

void setScrollPosition(Program& p, uint32_t position) {
  pc::Machine& m = p.pc;
  InterruptsOff off(m);
  const uint32_t byteAddress = position / 8;
  crtcRegister(m, kCrtcStartLow, static_cast<uint8_t>(byteAddress % 256));
  crtcRegister(m, kCrtcStartHigh, static_cast<uint8_t>((byteAddress / 256) % 256));
  (void)m.in8(crtcBase(m) + 6);  // attribute flip-flop to its index state
  m.out8(kAttributePort, kAcPelPanning);
  m.out8(kAttributePort, static_cast<uint8_t>(position % 8));
  m.out8(kAttributePort, kAcPaletteEnable);
}

// Text mode ------------------------------------------------------------------

void clearTextScreen(Program& p) {
  pc::VideoBios& video = p.pc.video();
  video.setCursor(0, 0, 0);
  video.writeCharAttr(' ', 0, kLightGrey, kTextColumns * kTextRows);
}

void parkTextCursor(Program& p) {
  p.pc.video().setCursor(0, kTextRows, 0);
}

void paintAttributes(Program& p, uint8_t row, uint8_t column, uint16_t count, uint8_t attribute) {
  uint32_t offset = 2u * (uint32_t{kTextColumns} * row + column) + 1;
  // A count that runs past the text memory stops there instead of wrapping
  // round the segment onto the top of the screen.
  for (uint16_t i = 0; i < count && offset < kTextMemoryBytes; ++i, offset += 2)
    p.pc.write8({kTextSegment, static_cast<uint16_t>(offset)}, attribute);
}

// Keyboard and pointer ----------------------------------------------------------

std::optional<uint16_t> peekKey(Program& p) {
  return p.pc.keyboard().keyWaiting();
}

void discardKeys(Program& p) {
  pc::Machine& m = p.pc;
  InterruptsOff off(m);
  const uint16_t head = m.read16(pc::kKeyboardHead);
  m.write16(pc::kKeyboardTail, head);
}

void hidePointer(Program& p) {
  if (p.hw.mousePresent) p.pc.mouse().hide();
}

void showPointer(Program& p) {
  if (p.hw.mousePresent) p.pc.mouse().show();
}
