#include "soundcard/capture.h"

#include <cstring>

#include "engine/slope_bits.h"
#include "frame/program.h"
#include "pc/dos.h"
#include "soundcard/dsp.h"
#include "soundcard/sound_state.h"
#include "ui/event_word.h"
#include "ui/screen.h"

namespace {

// DMA controller ports.
constexpr uint16_t kDma8Mask = 0x0A, kDma8Mode = 0x0B, kDma8FlipFlop = 0x0C;
constexpr uint16_t kDma16Mask = 0xD4, kDma16Mode = 0xD6, kDma16FlipFlop = 0xD8;
constexpr uint16_t kDma8PagePorts[4] = {0x87, 0x83, 0x81, 0x82};
constexpr uint16_t kDma16PagePorts[4] = {0x8F, 0x8B, 0x89, 0x8A};
constexpr uint8_t kDmaMaskBit = 4;

constexpr uint8_t kDmaAutoInput = 0x54;     // single, increment, auto-initialise, to memory
constexpr uint8_t kDmaSingleInput = 0x44;   // single, increment, to memory
constexpr uint8_t kDmaSingleOutput = 0x48;  // single, increment, from memory

// DSP commands and mode bytes.
constexpr uint8_t kOutputRate = 0x41, kInputRate = 0x42;
constexpr uint8_t kInput16Auto = 0xBE, kInput16Single = 0xB8, kOutput16Single = 0xB0;
constexpr uint8_t kOutput8Single = 0xC0;
constexpr uint8_t kMonoSigned = 0x10, kMonoUnsigned = 0x00;
constexpr uint8_t kPause16 = 0xD5;

constexpr uint8_t kStatus16Bit = 0x02;

constexpr uint16_t kRingWrap = kRingBytes;

// readDmaSetup copies dma8 into dma16 when it finds no 16-bit channel, so equal numbers mean one
// shared channel.
bool separate16BitChannel(const Program& p) {
  return p.hw.dma16 != p.hw.dma8;
}

// The channel is masked while its registers change, and clearing the flip-flop makes the next byte
// a low byte. The address does not carry into the page register, so the block must stay within one
// 64 KB page. For channel 1, address 0x31400 and 1024 bytes, port 2 gets 0x00, 0x14, the page port
// gets 3, and port 3 gets 0xFF, 0x03 (1023).
void programDma8(Program& p, uint8_t channel, uint32_t physical, uint32_t bytes, uint8_t mode) {
  const uint16_t count = static_cast<uint16_t>(bytes - 1);
  p.pc.out8(kDma8Mask, channel | kDmaMaskBit);
  p.pc.out8(kDma8FlipFlop, 0);
  p.pc.out8(kDma8Mode, mode | channel);
  p.pc.out8(static_cast<uint16_t>(2 * channel), static_cast<uint8_t>(physical));
  p.pc.out8(static_cast<uint16_t>(2 * channel), static_cast<uint8_t>(physical >> 8));
  p.pc.out8(kDma8PagePorts[channel], static_cast<uint8_t>(physical >> 16));
  p.pc.out8(static_cast<uint16_t>(2 * channel + 1), static_cast<uint8_t>(count));
  p.pc.out8(static_cast<uint16_t>(2 * channel + 1), static_cast<uint8_t>(count >> 8));
  p.pc.out8(kDma8Mask, channel);
}

// This controller counts words, so the address is halved and must be even. For channel 5 and
// 0x31400 the word address is 0x18A00: port 0xC4 gets 0x00, 0x8A and the page port gets 3. The
// controller ignores the page's lowest bit, which the word address already holds.
void programDma16(Program& p, uint8_t channel, uint32_t physical, uint32_t words, uint8_t mode) {
  const uint8_t c = channel & 3;
  const uint32_t wordAddress = physical / 2;
  const uint16_t count = static_cast<uint16_t>(words - 1);
  const uint16_t addressPort = static_cast<uint16_t>(0xC0 + 4 * c);
  const uint16_t countPort = static_cast<uint16_t>(0xC2 + 4 * c);
  p.pc.out8(kDma16Mask, c | kDmaMaskBit);
  p.pc.out8(kDma16FlipFlop, 0);
  p.pc.out8(kDma16Mode, mode | c);
  p.pc.out8(addressPort, static_cast<uint8_t>(wordAddress));
  p.pc.out8(addressPort, static_cast<uint8_t>(wordAddress >> 8));
  p.pc.out8(kDma16PagePorts[c], static_cast<uint8_t>(physical >> 16));
  p.pc.out8(countPort, static_cast<uint8_t>(count));
  p.pc.out8(countPort, static_cast<uint8_t>(count >> 8));
  p.pc.out8(kDma16Mask, c);
}

// 16-bit samples go through the 16-bit channel, or through the 8-bit one
// as twice as many bytes when the card has no 16-bit channel.
void programSampleDma(Program& p, uint32_t physical, uint32_t samples, uint8_t mode) {
  if (separate16BitChannel(p)) {
    programDma16(p, static_cast<uint8_t>(p.hw.dma16), physical, samples, mode);
  } else {
    programDma8(p, static_cast<uint8_t>(p.hw.dma8), physical, 2 * samples, mode);
  }
}

void mask16BitTransferChannel(Program& p) {
  if (separate16BitChannel(p)) {
    p.pc.out8(kDma16Mask, static_cast<uint8_t>((p.hw.dma16 & 3) | kDmaMaskBit));
  } else {
    p.pc.out8(kDma8Mask, static_cast<uint8_t>(p.hw.dma8 | kDmaMaskBit));
  }
}

// The transfer command starts the card's DMA requests, so the channel must be ready before this
// runs. The rate goes high byte first (6144 as 0x18, 0x00), the count low byte first (255 as 0xFF,
// 0x00).
void sendDspProgram(Program& p, uint8_t rateCommand, uint8_t transferCommand, uint8_t mode,
                    uint16_t countMinusOne) {
  dspWrite(p, rateCommand);
  dspWrite(p, static_cast<uint8_t>(kSampleRate >> 8));
  dspWrite(p, static_cast<uint8_t>(kSampleRate & 0xFF));
  dspWrite(p, transferCommand);
  dspWrite(p, mode);
  dspWrite(p, static_cast<uint8_t>(countMinusOne));
  dspWrite(p, static_cast<uint8_t>(countMinusOne >> 8));
}

// The card reports which kind of DMA interrupt it raised; reading the
// matching port takes the request back.
void acknowledgeCard(Program& p) {
  p.pc.out8(cardPort(p, kMixerIndexPort), kMixerIrqStatus);
  p.pc.in8(cardPort(p, kDspReadStatusPort));  // a few bus cycles
  const uint8_t status = p.pc.in8(cardPort(p, kMixerDataPort));
  p.pc.in8(cardPort(p, (status & kStatus16Bit) ? kDspAck16Port : kDspReadStatusPort));
}

void installHandler(Program& p, pc::FarPtr code) {
  p.pc.dos().setVector(p.hw.irqVector, code);
}

}  // namespace

// Only the card's bit changes, so other devices keep their state; IRQ 10 is bit 2 of the slave's
// mask.
void unmaskCardLine(Program& p) {
  const uint16_t port = p.hw.irq < 8 ? kPicMasterMask : kPicSlaveMask;
  const uint8_t bit = static_cast<uint8_t>(1u << (p.hw.irq & 7));
  p.pc.out8(port, static_cast<uint8_t>(p.pc.in8(port) & ~bit));
}

void maskCardLine(Program& p) {
  const uint16_t port = p.hw.irq < 8 ? kPicMasterMask : kPicSlaveMask;
  const uint8_t bit = static_cast<uint8_t>(1u << (p.hw.irq & 7));
  p.pc.out8(port, static_cast<uint8_t>(p.pc.in8(port) | bit));
}

void endOfInterrupt(Program& p) {
  p.pc.out8(kPicMaster, kPicEndOfInterrupt);
  // A line from 8 up reaches the processor through both controllers, so both need the command.
  if (p.hw.irq >= 8) p.pc.out8(kPicSlave, kPicEndOfInterrupt);
}

namespace {

// Both continuous captures: an auto-initialised transfer over two halves whose
// handler runs after each half.
void startContinuousCapture(Program& p, pc::FarPtr handler, uint32_t buffer, uint16_t halfSamples) {
  // Interrupts stay off until the whole setup is in place and are on at return, whatever they were
  // before. ringWritePos is not reset, so a new block capture continues in the ring where the last
  // one stopped.
  p.pc.cli();
  p.ui.pendingKey = 0;
  p.sound.halfCounter = 0;
  p.sound.blocksCaptured = 0;
  p.sound.blockReady = 0;
  installHandler(p, handler);
  programSampleDma(p, buffer, 2 * halfSamples, kDmaAutoInput);
  // The DMA block spans both halves but the DSP counts one: with 256-sample halves the controller
  // wraps after 512 samples and the card interrupts after every 256.
  sendDspProgram(p, kInputRate, kInput16Auto, kMonoSigned, halfSamples - 1);
  unmaskCardLine(p);
  p.pc.sti();
}

}  // namespace

void startMonitorCapture(Program& p) {
  startContinuousCapture(p, p.sound.monitorCode, p.sound.monitorBuffer, kMonitorHalfSamples);
}

void startBlockCapture(Program& p) {
  startContinuousCapture(p, p.sound.blockCode, p.sound.captureBuffer, kCaptureHalfSamples);
}

void startPatternTransfer(Program& p, TransferDirection direction) {
  p.pc.cli();
  p.sound.transferDone = 0;
  installHandler(p, p.sound.transferEndCode);
  // Recording fills all 18,560 samples and overwrites the sample ring, which shares this storage.
  // Playback skips 256 bytes (128 samples), so its 18,432 samples end exactly at the buffer's end.
  if (direction == TransferDirection::Record) {
    programSampleDma(p, p.sound.transferBuffer, kTransferSamples, kDmaSingleInput);
    sendDspProgram(p, kInputRate, kInput16Single, kMonoSigned, kTransferSamples - 1);
  } else {
    programSampleDma(p, p.sound.transferBuffer + kTransferPatternByte, kRingSamples,
                     kDmaSingleOutput);
    sendDspProgram(p, kOutputRate, kOutput16Single, kMonoSigned, kRingSamples - 1);
  }
  unmaskCardLine(p);
  p.pc.sti();
}

void playStartupSound(Program& p) {
  p.pc.cli();
  p.sound.transferDone = 0;
  installHandler(p, p.sound.transferEndCode);
  programDma8(p, static_cast<uint8_t>(p.hw.dma8), p.sound.startupSound, kStartupSoundSamples,
              kDmaSingleOutput);
  sendDspProgram(p, kOutputRate, kOutput8Single, kMonoUnsigned, kStartupSoundSamples - 1);
  unmaskCardLine(p);
  p.pc.sti();
}

void stopSoundCard(Program& p) {
  maskCardLine(p);
  mask16BitTransferChannel(p);
  dspReset(p);
}

void pauseSoundCard(Program& p) {
  maskCardLine(p);
  dspWrite(p, kPause16);
  mask16BitTransferChannel(p);
}

void monitorHandler(Program& p) {
  acknowledgeCard(p);
  endOfInterrupt(p);
  p.pc.sti();
  const int16_t* monitor = monitorBuffer(p);
  int16_t* scope = scopeBuffer(p);
  // The counter is raised only after the copy, so an even value means the first half has just
  // filled. The card is now filling the other half, which leaves about 38 ms (234 / 6144 s) before
  // this one is overwritten.
  if ((p.sound.halfCounter & 1) == 0) {
    std::memcpy(scope, monitor, 2 * kMonitorHalfSamples);
  } else {
    std::memcpy(scope + kMonitorHalfSamples, monitor + kMonitorHalfSamples,
                2 * kMonitorHalfSamples);
    p.sound.blockReady = 1;
  }
  ++p.sound.halfCounter;
  // While the menu has not yet taken the last display, it is busy drawing
  // and may miss a key; the key is handed over with the display.
  if (p.sound.blockReady == 1) {
    if (const auto key = peekKey(p)) postKey(p, *key);
  }
}

void blockHandler(Program& p) {
  acknowledgeCard(p);
  endOfInterrupt(p);
  p.pc.sti();
  int16_t* half = captureBuffer(p) + ((p.sound.halfCounter & 1) ? kCaptureHalfSamples : 0);
  // The ring gets its copy before the filter is handed the half, so it keeps the samples as
  // captured. A block is 512 bytes; the 72nd starts at 36,352, and the next position, 36,864,
  // wraps to 0.
  std::memcpy(p.pc.memory(p.sound.sampleRing + p.sound.ringWritePos), half,
              2 * kCaptureHalfSamples);
  p.sound.ringWritePos = static_cast<uint16_t>(p.sound.ringWritePos + 2 * kCaptureHalfSamples);
  if (p.sound.ringWritePos >= kRingWrap) p.sound.ringWritePos = 0;
  lowPassFilter(p.engine.filter, half, kCaptureHalfSamples);
  // The newest bits fill the window's lowest 16 words, highest word first.
  encodeSlopeBits(p.engine.encoder, half, kNewestWords, p.engine.newestBits() + kNewestWords - 1);
  ++p.sound.halfCounter;
  ++p.sound.blocksCaptured;
  p.sound.blockReady = 1;
}

// Unlike the capture handlers, this one has no data to move and does not turn interrupts back on;
// transferDone is set before the controllers are told that the interrupt is over.
void transferEndHandler(Program& p) {
  acknowledgeCard(p);
  mask16BitTransferChannel(p);
  p.sound.transferDone = 1;
  endOfInterrupt(p);
}
