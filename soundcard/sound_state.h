// The card's resources and the sound driver's buffers and flags.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

struct Program;

// Every capture, playback and pattern file runs at this rate, in samples per second.
inline constexpr uint16_t kSampleRate = 6144;

inline constexpr uint8_t kSavedMixerFirst = 0x04;
inline constexpr uint8_t kSavedMixerLast = 0x46;
inline constexpr size_t kSavedMixerCount = kSavedMixerLast - kSavedMixerFirst + 1;  // 67

struct HardwareConfig {
  uint16_t basePort = 0x220;
  uint8_t dspMajor = 0;
  uint8_t dspMinor = 0;
  uint16_t irq = 0;          // 2, 5, 7 or 10
  uint8_t irqVector = 0;     // 0x0A, 0x0D, 0x0F or 0x72
  uint16_t dma8 = 0;         // 0, 1 or 3
  uint16_t dma16 = 0;        // 5, 6 or 7; equal to dma8 when the card has no 16-bit channel
  uint8_t mmxPresent = 0;    // 0 or 1
  uint8_t mousePresent = 0;  // 0xFF when the mouse driver answered its reset
  uint8_t vdsPresent = 0;    // the BIOS reports Virtual DMA Services
  pc::FarPtr savedVector;    // the handler in vector irqVector at start-up
  std::array<uint8_t, kSavedMixerCount> savedMixer{};  // registers 0x04..0x46 at start-up
};

inline constexpr uint16_t kCaptureHalfSamples = 256;
inline constexpr uint16_t kMonitorHalfSamples = 234;
inline constexpr uint16_t kScopeSamples = 2 * kMonitorHalfSamples;  // 468
inline constexpr uint16_t kRingSamples = 18432;                     // 3 seconds, 72 blocks
inline constexpr uint16_t kRingBytes = 2 * kRingSamples;            // 36,864
inline constexpr uint16_t kTransferSamples = 18560;
inline constexpr uint16_t kTransferBytes = 2 * kTransferSamples;  // 37,120
inline constexpr uint16_t kTransferPatternByte = 256;             // where a pattern's samples begin
inline constexpr uint16_t kStartupSoundSamples = 36864;  // 6 s of unsigned 8-bit at 6144 Hz

// The DMA buffers live in machine memory (linear addresses), each placed so
// that no transfer crosses a DMA page. allocateSoundBuffers() places them
// once; runProgram calls it first, and a test that drives the driver
// without runProgram calls it on its fresh Program.
struct SoundState {
  uint32_t captureBuffer = 0;                  // 2 x 256 samples, the comparison capture
  uint32_t monitorBuffer = 0;                  // 2 x 234 samples, the main menu's capture
  uint32_t sampleRing = 0;                     // the last 18,432 captured samples
  uint32_t transferBuffer = 0;                 // 18,560 samples, the same storage as the ring
  uint32_t startupSound = 0;                   // 36,864 unsigned 8-bit samples
  std::array<int16_t, kScopeSamples> scope{};  // the menu's display copy

  uint16_t ringWritePos = 0;  // byte position of the next block, and of the oldest sample
  uint8_t halfCounter = 0;    // completed DMA halves; bit 0: 0 = first half just filled
  uint8_t blockReady = 0;
  uint8_t transferDone = 0;
  uint32_t lastStamp = 0;  // start of the current measurement
  // Blocks the comparison capture has taken since it started.
  uint32_t blocksCaptured = 0;

  // Far addresses of the three card handlers, made once with the buffers.
  pc::FarPtr monitorCode;
  pc::FarPtr blockCode;
  pc::FarPtr transferEndCode;
  bool allocated = false;
};

// Places the buffers, computes the start-up sound and makes the handlers'
// code addresses. Calling it again does nothing.
void allocateSoundBuffers(Program& p);

int16_t* captureBuffer(Program& p);
int16_t* monitorBuffer(Program& p);
int16_t* scopeBuffer(Program& p);
int16_t* sampleRing(Program& p);
int16_t* transferBuffer(Program& p);
uint8_t* startupSound(Program& p);
