// The card's registers and the interrupt controllers' ports as the program
// drives them: one name for each number, whichever file uses it.
#pragma once

#include <cstdint>

// Card ports, as offsets from the base port.
inline constexpr uint16_t kMixerIndexPort = 0x04;
inline constexpr uint16_t kMixerDataPort = 0x05;
inline constexpr uint16_t kDspResetPort = 0x06;
inline constexpr uint16_t kDspReadPort = 0x0A;
inline constexpr uint16_t kDspWritePort = 0x0C;
inline constexpr uint16_t kDspReadStatusPort = 0x0E;  // reading it also acks an 8-bit interrupt
inline constexpr uint16_t kDspAck16Port = 0x0F;

// Mixer registers.
inline constexpr uint8_t kMixerReset = 0x00;
inline constexpr uint8_t kMixerMasterLeft = 0x30, kMixerMasterRight = 0x31;
inline constexpr uint8_t kMixerMidiLeft = 0x34, kMixerMidiRight = 0x35;
inline constexpr uint8_t kMixerCDLeft = 0x36, kMixerCDRight = 0x37;
inline constexpr uint8_t kMixerLineLeft = 0x38, kMixerLineRight = 0x39;
inline constexpr uint8_t kMixerMic = 0x3A;
inline constexpr uint8_t kMixerOutputSwitches = 0x3C;  // line, CD and mic to the output
inline constexpr uint8_t kMixerInputLeft = 0x3D, kMixerInputRight = 0x3E;
inline constexpr uint8_t kMixerInputGainLeft = 0x3F, kMixerInputGainRight = 0x40;
inline constexpr uint8_t kMixerOutputGainLeft = 0x41, kMixerOutputGainRight = 0x42;
inline constexpr uint8_t kMixerAgc = 0x43;
inline constexpr uint8_t kMixerIrqSetup = 0x80;
inline constexpr uint8_t kMixerDmaSetup = 0x81;
inline constexpr uint8_t kMixerIrqStatus = 0x82;

// The interrupt controllers: command and mask ports, and the two commands
// the program sends.
inline constexpr uint16_t kPicMaster = 0x20, kPicMasterMask = 0x21;
inline constexpr uint16_t kPicSlave = 0xA0, kPicSlaveMask = 0xA1;
inline constexpr uint8_t kPicEndOfInterrupt = 0x20;
inline constexpr uint8_t kPicReadRequestRegister = 0x0A;  // OCW3
