// Video BIOS (int 10h) services that the program uses.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/machine.h"

namespace pc {

class VideoBios {
 public:
  explicit VideoBios(Machine& machine);
  ~VideoBios();

  void setMode(uint8_t mode);                                 // 00h: 3 or 12h, clears memory
  void setCursor(uint8_t page, uint8_t row, uint8_t column);  // 02h
  void cursor(uint8_t page, uint8_t& row, uint8_t& column);   // 03h
  // 09h: character and attribute at the cursor, count times, cursor not moved.
  // In graphics modes attribute bit 7 XORs the glyph into the picture.
  void writeCharAttr(uint8_t code, uint8_t page, uint8_t attribute, uint16_t count);
  // 0Ah: character only; in graphics modes `colour` (BL) is used as in 09h.
  void writeChar(uint8_t code, uint8_t page, uint8_t colour, uint16_t count);
  void writePixel(uint8_t colour, uint8_t page, uint16_t x, uint16_t y);  // 0Ch
  void teletype(uint8_t code, uint8_t colour);                            // 0Eh
  // 1121h: user graphics font at `font` (in the program's memory), bytesPerChar
  // rows per glyph; rowSpecifier 0 means `rows` character rows on the screen.
  void loadGraphicsFont(const uint8_t* font, uint16_t bytesPerChar, uint8_t rowSpecifier,
                        uint8_t rows);
  // 1300h: write string, attribute from the caller, cursor not moved; codes
  // 7, 8, 10 and 13 are acted on; output wraps to the next row.
  void writeString(uint8_t page, uint8_t attribute, const uint8_t* text, uint16_t length,
                   uint8_t row, uint8_t column);

  uint8_t mode() const;
  // Character rows on the screen and pixel lines per character: 25 x 16 in
  // mode 3, 30 x 16 after setting mode 12h, 48 x 10 after the program's font.
  int rows() const;
  int charHeight() const;

 private:
  void applyMode(uint8_t mode);
  void placeHardwareCursor(uint8_t row, uint8_t column);
  void drawCell(int row, int column, uint8_t code, uint8_t attribute, bool withAttribute);
  void scrollUp();
  void advance(int& row, int& column, bool scroll);
  void lineFeed(int& row, bool scroll);
  void putTeletype(int& row, int& column, uint8_t code, uint8_t attribute, bool withAttribute);

  struct State;
  Machine& machine_;
  std::unique_ptr<State> state_;
};

}  // namespace pc
