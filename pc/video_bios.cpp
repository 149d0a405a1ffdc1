#include "pc/video_bios.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/host_interfaces.h"
#include "pc/rom_font.h"
#include "pc/vga.h"

namespace pc {

namespace {

constexpr uint16_t kColourCrtc = 0x3D4;

constexpr int kColumns = 80;

}  // namespace

struct VideoBios::State {
  uint8_t mode = 3;
  int rows = kTextRows;
  int charHeight = kTextCellHeight;
  // The graphics character set: the ROM's 8x16 set after a mode set, the
  // program's own after 1121h (copied, as the BIOS would keep only a pointer
  // into memory the program never changes).
  std::vector<uint8_t> font;
};

VideoBios::VideoBios(Machine& machine) : machine_(machine), state_(std::make_unique<State>()) {
  // Power-on: DOS runs in text mode 3 with an empty screen. (No interrupt
  // point here: the machine is still building its devices.)
  applyMode(0x03);
}

VideoBios::~VideoBios() = default;

uint8_t VideoBios::mode() const {
  return state_->mode;
}

static bool graphics(const Machine& m) {
  return const_cast<Machine&>(m).vga().mode() == VgaMode::Graphics12;
}

void VideoBios::setMode(uint8_t requested) {
  machine_.interruptPoint();
  applyMode(requested);
}

void VideoBios::applyMode(uint8_t requested) {
  const uint8_t mode = requested & 0x7F;
  const bool keepMemory = (requested & 0x80) != 0;
  State& s = *state_;
  if (mode == 0x03) {
    machine_.vga().setMode(VgaMode::Text3, keepMemory);
    s.rows = kTextRows;
  } else if (mode == 0x12) {
    machine_.vga().setMode(VgaMode::Graphics12, keepMemory);
    s.rows = 30;
  } else {
    return;  // a mode this VGA card's BIOS does not offer: nothing changes
  }
  s.mode = mode;
  s.charHeight = kTextCellHeight;
  s.font.assign(kRomFont8x16.begin(), kRomFont8x16.end());
  machine_.write8(kBiosVideoMode, mode);
  machine_.write16(kBiosColumns, kColumns);
  machine_.write16(kBiosPageSize, mode == 0x03 ? 0x1000 : 0x9600);
  machine_.write16(kBiosPageStart, 0);
  for (uint8_t page = 0; page < 8; ++page) machine_.write16(biosCursorPosition(page), 0);
  machine_.write16(kBiosCursorShape, mode == 0x03 ? 0x0D0E : 0);
  machine_.write8(kBiosActivePage, 0);
  machine_.write16(kBiosCrtcBase, kColourCrtc);
  machine_.write8(kBiosModeControl, mode == 0x03 ? 0x29 : 0x1E);
  machine_.write8(kBiosRowsMinusOne, static_cast<uint8_t>(s.rows - 1));
  machine_.write16(kBiosCharHeight, static_cast<uint16_t>(s.charHeight));
  placeHardwareCursor(0, 0);
}

void VideoBios::placeHardwareCursor(uint8_t row, uint8_t column) {
  if (graphics(machine_)) return;
  // The CRTC's cursor location, as the BIOS programs it through 3D4/3D5.
  Vga& vga = machine_.vga();
  const uint16_t location = static_cast<uint16_t>(row * kColumns + column);
  vga.writePort(kCrtcIndexOffset, 0x0E);
  vga.writePort(kCrtcDataOffset, static_cast<uint8_t>(location >> 8));
  vga.writePort(kCrtcIndexOffset, 0x0F);
  vga.writePort(kCrtcDataOffset, static_cast<uint8_t>(location & 0xFF));
}

void VideoBios::setCursor(uint8_t page, uint8_t row, uint8_t column) {
  machine_.interruptPoint();
  page &= 7;
  machine_.write16(biosCursorPosition(page), static_cast<uint16_t>((row << 8) | column));
  if (page == 0) placeHardwareCursor(row, column);
}

void VideoBios::cursor(uint8_t page, uint8_t& row, uint8_t& column) {
  machine_.interruptPoint();
  const uint16_t position = machine_.read16(biosCursorPosition(page));
  row = static_cast<uint8_t>(position >> 8);
  column = static_cast<uint8_t>(position & 0xFF);
}

// ---------------------------------------------------------------------------
// Characters

void VideoBios::drawCell(int row, int column, uint8_t code, uint8_t attribute, bool withAttribute) {
  if (row < 0 || column < 0 || column >= kColumns) return;
  State& s = *state_;
  if (!graphics(machine_)) {
    if (row >= kTextRows) return;
    uint8_t* cell = machine_.memory(kTextLinear + uint32_t(row * kColumns + column) * 2);
    cell[0] = code;
    if (withAttribute) cell[1] = attribute;
    return;
  }
  // Mode 12h: the glyph's rows go into the four planes directly, at line
  // row * height, as in normal display whatever the scroll position. With
  // attribute bit 7 the set pixels are XORed with the colour; otherwise set
  // pixels take the colour and clear pixels become black.
  Vga& vga = machine_.vga();
  const bool xorMode = (attribute & 0x80) != 0;
  const uint8_t colour = attribute & 0x0F;
  const uint8_t* glyph = &s.font[size_t(code) * s.charHeight];
  for (int line = 0; line < s.charHeight; ++line) {
    const uint32_t address = (uint32_t(row * s.charHeight + line) * kColumns + column) & 0xFFFF;
    const uint8_t bits = glyph[line];
    for (int p = 0; p < 4; ++p) {
      uint8_t& byte = vga.plane(p)[address];
      const bool on = (colour >> p) & 1;
      if (xorMode) {
        if (on) byte ^= bits;
      } else {
        byte = on ? bits : 0;
      }
    }
  }
}

void VideoBios::scrollUp() {
  State& s = *state_;
  if (!graphics(machine_)) {
    uint8_t* text = machine_.memory(kTextLinear);
    std::memmove(text, text + kColumns * 2, size_t(kColumns) * 2 * (kTextRows - 1));
    for (int c = 0; c < kColumns; ++c) {
      text[((kTextRows - 1) * kColumns + c) * 2] = ' ';
      text[((kTextRows - 1) * kColumns + c) * 2 + 1] = 0x07;
    }
    return;
  }
  Vga& vga = machine_.vga();
  const size_t lineBytes = kColumns;
  const size_t rowBytes = lineBytes * s.charHeight;
  const size_t screenBytes = rowBytes * s.rows;
  // All four planes at once: a word holds each offset's four bytes.
  uint32_t* planes = vga.planeWords();
  std::memmove(planes, planes + rowBytes, (screenBytes - rowBytes) * sizeof(uint32_t));
  std::fill(planes + screenBytes - rowBytes, planes + screenBytes, 0u);
}

void VideoBios::advance(int& row, int& column, bool scroll) {
  if (++column < kColumns) return;
  column = 0;
  lineFeed(row, scroll);
}

void VideoBios::lineFeed(int& row, bool scroll) {
  if (++row < state_->rows) return;
  if (scroll) {
    scrollUp();
    row = state_->rows - 1;
  }
}

void VideoBios::writeCharAttr(uint8_t code, uint8_t page, uint8_t attribute, uint16_t count) {
  machine_.interruptPoint();
  uint8_t r, c;
  cursor(page, r, c);
  int row = r, column = c;
  for (uint16_t i = 0; i < count && row < state_->rows; ++i) {
    drawCell(row, column, code, attribute, true);
    advance(row, column, false);
  }
}

void VideoBios::writeChar(uint8_t code, uint8_t page, uint8_t colour, uint16_t count) {
  machine_.interruptPoint();
  uint8_t r, c;
  cursor(page, r, c);
  int row = r, column = c;
  // In text mode only the character changes; in graphics modes there is no
  // attribute to keep, and BL is used as in 09h.
  const bool withAttribute = graphics(machine_);
  for (uint16_t i = 0; i < count && row < state_->rows; ++i) {
    drawCell(row, column, code, colour, withAttribute);
    advance(row, column, false);
  }
}

// One code as teletype output shows it: bell, backspace, line feed and
// carriage return act, any other code is drawn and the cursor moves on.
void VideoBios::putTeletype(int& row, int& column, uint8_t code, uint8_t attribute,
                            bool withAttribute) {
  switch (code) {
    case 7:
      break;  // the bell: the speaker is not modelled
    case 8:
      if (column > 0) --column;
      break;
    case 10:
      lineFeed(row, true);
      break;
    case 13:
      column = 0;
      break;
    default:
      drawCell(row, column, code, attribute, withAttribute);
      advance(row, column, true);
      break;
  }
}

void VideoBios::teletype(uint8_t code, uint8_t colour) {
  machine_.interruptPoint();
  uint8_t r, c;
  cursor(0, r, c);
  int row = r, column = c;
  putTeletype(row, column, code, colour, graphics(machine_));
  setCursor(0, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void VideoBios::writeString(uint8_t page, uint8_t attribute, const uint8_t* text, uint16_t length,
                            uint8_t startRow, uint8_t startColumn) {
  (void)page;
  machine_.interruptPoint();
  int row = startRow, column = startColumn;
  for (uint16_t i = 0; i < length; ++i) {
    putTeletype(row, column, text[i], attribute, true);
  }
  if (ScreenText* reader = machine_.host().screenText.get())
    reader->written(startRow, startColumn, text, length);
}

void VideoBios::loadGraphicsFont(const uint8_t* font, uint16_t bytesPerChar, uint8_t rowSpecifier,
                                 uint8_t rows) {
  machine_.interruptPoint();
  if (!graphics(machine_) || bytesPerChar == 0 || bytesPerChar > 32) return;
  State& s = *state_;
  s.font.assign(font, font + size_t(256) * bytesPerChar);
  s.charHeight = bytesPerChar;
  switch (rowSpecifier) {
    case 1:
      s.rows = 14;
      break;
    case 2:
      s.rows = 25;
      break;
    case 3:
      s.rows = 43;
      break;
    default:
      s.rows = std::max<int>(1, rows);
      break;
  }
  machine_.write8(kBiosRowsMinusOne, static_cast<uint8_t>(s.rows - 1));
  machine_.write16(kBiosCharHeight, bytesPerChar);
}

void VideoBios::writePixel(uint8_t colour, uint8_t page, uint16_t x, uint16_t y) {
  (void)page;
  machine_.interruptPoint();
  if (!graphics(machine_) || x >= 640) return;
  const uint32_t address = uint32_t(y) * kColumns + x / 8;
  if (address >= kPlaneSize) return;
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  Vga& vga = machine_.vga();
  for (int p = 0; p < 4; ++p) {
    uint8_t& byte = vga.plane(p)[address];
    const bool on = (colour >> p) & 1;
    if (colour & 0x80) {
      if (on) byte ^= bit;
    } else {
      byte = static_cast<uint8_t>(on ? (byte | bit) : (byte & ~bit));
    }
  }
}

int VideoBios::rows() const {
  return state_->rows;
}
int VideoBios::charHeight() const {
  return state_->charHeight;
}

}  // namespace pc
