// The screens' fixed texts are kept in the source as UTF-8, so that the tables
// read like the screen itself; they are turned into code page 866 cells when
// they are written.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct Program;

// Up to one screen row of code page 866 characters.
struct Cp866Text {
  std::array<uint8_t, 96> cells{};
  uint16_t length = 0;
};

// Converts UTF-8 text, at most 96 characters; the rest is cut off. A
// character the code page lacks, or a byte that is not UTF-8, becomes '?'.
Cp866Text toCp866(std::string_view utf8);

// A fixed text of a screen: where it stands, its colour and its UTF-8 text.
struct FixedText {
  uint8_t row;
  uint8_t column;
  uint8_t colour;
  std::string_view text;
};

// Writes the text, converted, with writeText.
void writeFixedText(Program& p, const FixedText& text);
void writeUtf8(Program& p, std::string_view utf8, uint8_t row, uint8_t column, uint8_t colour);
