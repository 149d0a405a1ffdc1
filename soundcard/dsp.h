// Byte-level access to the card's DSP and mixer, and the detection of the
// card and its resources at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "soundcard/registers.h"

struct Program;

// The card's port at `offset` from its base port.
uint16_t cardPort(const Program& p, uint16_t offset);

// A DSP that does not answer within this many polls is taken as not there.
inline constexpr uint32_t kDspPolls = 65536;

// 0xAA when the DSP answered the reset, else 0.
uint8_t dspReset(Program& p);
// The next byte from the DSP; 0xFF when none comes within kDspPolls polls.
uint8_t dspRead(Program& p);
// Sends a command or data byte; dropped when the DSP stays busy for
// kDspPolls polls.
void dspWrite(Program& p, uint8_t value);
// Index and data with interrupts off, so that a handler's own index write
// cannot come between them.
uint8_t mixerRead(Program& p, uint8_t index);
void mixerWrite(Program& p, uint8_t index, uint8_t value);

// A detection step's answer; on failure, the text the report writes at its
// cursor (line breaks as CR LF).
struct Detection {
  bool accepted = true;
  std::array<char, 160> chars{};
  uint8_t length = 0;

  std::string_view failureText() const { return {chars.data(), length}; }
  void fail(std::string_view text);  // refuses, appending text
  void append(std::string_view text);
  explicit operator bool() const { return accepted; }
};

// Tries 0x220, 0x240, 0x260, 0x280 and keeps the first that resets.
Detection probeCard(Program& p);
// DSP version 4.xx or later is required.
Detection readDspVersion(Program& p);
// The card's own interrupt and DMA setup (mixer registers 0x80 and 0x81).
Detection readIrqSetup(Program& p);
Detection readDmaSetup(Program& p);
// The BIOS data area's flag for Virtual DMA Services.
uint8_t readVdsFlag(Program& p);

// "4. 5": major in decimal, a point, the minor right-aligned in two columns.
// Answers the number of characters written into `out` (at least 5 places).
uint8_t formatDspVersion(uint8_t major, uint8_t minor, char* out);
