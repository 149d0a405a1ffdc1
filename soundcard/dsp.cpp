#include "soundcard/dsp.h"

#include <algorithm>

#include "frame/program.h"
#include "pc/bios_data_area.h"

namespace {

constexpr uint8_t kResetAnswer = 0xAA;
constexpr uint8_t kDataBit = 0x80;
constexpr uint8_t kCommandVersion = 0xE1;
constexpr int kResetHoldLoops = 512;

constexpr std::string_view kNotDetected =
    "\r\n*** Failed to reset DSP: Sound Blaster 16 not detected !\r\n";
constexpr std::string_view kNotConfigured =
    "Not Detect - Sound Card was not configured before !\r\n";

// A few bus cycles between the index write and the data access.
void mixerPause(Program& p) {
  p.pc.in8(cardPort(p, kDspReadStatusPort));
}

// The poll for a waiting byte, bounded so that a DSP that never answers is a
// card that is not there rather than a hang.
bool waitForData(Program& p) {
  for (uint32_t i = 0; i < kDspPolls; ++i) {
    if (p.pc.in8(cardPort(p, kDspReadStatusPort)) & kDataBit) return true;
  }
  return false;
}

bool waitForWriteReady(Program& p) {
  for (uint32_t i = 0; i < kDspPolls; ++i) {
    if ((p.pc.in8(cardPort(p, kDspWritePort)) & kDataBit) == 0) return true;
  }
  return false;
}

}  // namespace

uint16_t cardPort(const Program& p, uint16_t offset) {
  return static_cast<uint16_t>(p.hw.basePort + offset);
}

uint8_t dspReset(Program& p) {
  p.pc.out8(cardPort(p, kDspResetPort), 1);
  // The reset line must be held for at least 3 microseconds; each port
  // access takes about one.
  for (int i = 0; i < kResetHoldLoops; ++i) {
    // Four port reads, at i = 0, 128, 256 and 384, give the hold its length even on a fast
    // processor.
    if (i % 128 == 0) p.pc.in8(cardPort(p, kDspReadStatusPort));
  }
  p.pc.out8(cardPort(p, kDspResetPort), 0);
  for (uint32_t i = 0; i < kDspPolls; ++i) {
    // The data port is read only once a byte is waiting; a byte other than the answer is thrown
    // away and the poll goes on.
    if ((p.pc.in8(cardPort(p, kDspReadStatusPort)) & kDataBit) &&
        p.pc.in8(cardPort(p, kDspReadPort)) == kResetAnswer) {
      return kResetAnswer;
    }
  }
  return 0;
}

uint8_t dspRead(Program& p) {
  if (!waitForData(p)) return 0xFF;
  return p.pc.in8(cardPort(p, kDspReadPort));
}

// A dropped byte leaves no sign, so readDspVersion, which must notice a silent DSP, does its own
// wait and write.
void dspWrite(Program& p, uint8_t value) {
  if (waitForWriteReady(p)) p.pc.out8(cardPort(p, kDspWritePort), value);
}

uint8_t mixerRead(Program& p, uint8_t index) {
  // The earlier interrupt state is put back rather than forced on, so this can be called with
  // interrupts already off.
  const bool wasEnabled = p.pc.interruptFlag();
  p.pc.cli();
  p.pc.out8(cardPort(p, kMixerIndexPort), index);
  mixerPause(p);
  const uint8_t value = p.pc.in8(cardPort(p, kMixerDataPort));
  if (wasEnabled) p.pc.sti();
  return value;
}

void mixerWrite(Program& p, uint8_t index, uint8_t value) {
  const bool wasEnabled = p.pc.interruptFlag();
  p.pc.cli();
  p.pc.out8(cardPort(p, kMixerIndexPort), index);
  mixerPause(p);
  p.pc.out8(cardPort(p, kMixerDataPort), value);
  if (wasEnabled) p.pc.sti();
}

void Detection::append(std::string_view text) {
  // Text that does not fit in the 160 characters is cut off, which also keeps length within its
  // byte.
  const size_t n = std::min(text.size(), chars.size() - length);
  std::copy_n(text.data(), n, chars.data() + length);
  length = static_cast<uint8_t>(length + n);
}

void Detection::fail(std::string_view text) {
  accepted = false;
  append(text);
}

Detection probeCard(Program& p) {
  Detection result;
  for (uint16_t base : {0x220, 0x240, 0x260, 0x280}) {
    // dspReset finds its ports through basePort, so each candidate is stored before it is tried;
    // when all fail, 0x280 stays there.
    p.hw.basePort = base;
    if (dspReset(p) == kResetAnswer) return result;
  }
  result.fail(kNotDetected);
  return result;
}

Detection readDspVersion(Program& p) {
  Detection result;
  // The version command is the first the DSP is asked after its reset; one
  // that takes it but never answers is as good as absent.
  if (!waitForWriteReady(p)) {
    result.fail(kNotDetected);
    return result;
  }
  p.pc.out8(cardPort(p, kDspWritePort), kCommandVersion);
  if (!waitForData(p)) {
    result.fail(kNotDetected);
    return result;
  }
  p.hw.dspMajor = p.pc.in8(cardPort(p, kDspReadPort));
  if (!waitForData(p)) {
    result.fail(kNotDetected);
    return result;
  }
  p.hw.dspMinor = p.pc.in8(cardPort(p, kDspReadPort));
  if (p.hw.dspMajor < 4) {
    char version[8];
    const uint8_t n = formatDspVersion(p.hw.dspMajor, p.hw.dspMinor, version);
    result.fail("\r\n*** Sorry, you have early Sound Blaster card (DSP version ");
    result.append({version, n});
    result.append(")\r\n*** Sound Blaster 16 compatible card must have DSP version 4.XX !");
  }
  return result;
}

Detection readIrqSetup(Program& p) {
  Detection result;
  // One bit stands for each line, so none or several set is refused. The vector follows from the
  // line: 0x08 + irq below 8 (5 gives 0x0D), and 0x70 + irq - 8 from there up (10 gives 0x72).
  switch (mixerRead(p, kMixerIrqSetup) & 0x0F) {
    case 0x08:
      p.hw.irq = 10;
      p.hw.irqVector = 0x72;
      break;
    case 0x04:
      p.hw.irq = 7;
      p.hw.irqVector = 0x0F;
      break;
    case 0x02:
      p.hw.irq = 5;
      p.hw.irqVector = 0x0D;
      break;
    case 0x01:
      p.hw.irq = 2;
      p.hw.irqVector = 0x0A;
      break;
    default:
      result.fail(kNotConfigured);
      break;
  }
  return result;
}

Detection readDmaSetup(Program& p) {
  Detection result;
  const uint8_t setup = mixerRead(p, kMixerDmaSetup);
  switch (setup & 0x0B) {
    case 0x01:
      p.hw.dma8 = 0;
      break;
    case 0x02:
      p.hw.dma8 = 1;
      break;
    case 0x08:
      p.hw.dma8 = 3;
      break;
    default:
      result.fail(kNotConfigured);
      return result;
  }
  // No bit or several is not a failure here: dma16 then equals dma8, and 16-bit samples go through
  // the 8-bit channel.
  switch (setup & 0xE0) {
    case 0x20:
      p.hw.dma16 = 5;
      break;
    case 0x40:
      p.hw.dma16 = 6;
      break;
    case 0x80:
      p.hw.dma16 = 7;
      break;
    default:
      p.hw.dma16 = p.hw.dma8;
      break;
  }
  return result;
}

uint8_t readVdsFlag(Program& p) {
  return (p.pc.read8(pc::kBiosVdsFlags) & pc::kBiosVdsPresent) ? 1 : 0;
}

// A leading zero in the minor becomes a space, but an inner one is kept: 4 and 105 give "4.105".
// No terminator is written, so the caller must use the returned count.
uint8_t formatDspVersion(uint8_t major, uint8_t minor, char* out) {
  uint8_t n = 0;
  if (major >= 100) out[n++] = static_cast<char>('0' + major / 100);
  if (major >= 10) out[n++] = static_cast<char>('0' + major / 10 % 10);
  out[n++] = static_cast<char>('0' + major % 10);
  out[n++] = '.';
  if (minor >= 100) out[n++] = static_cast<char>('0' + minor / 100);
  out[n++] = minor >= 10 ? static_cast<char>('0' + minor / 10 % 10) : ' ';
  out[n++] = static_cast<char>('0' + minor % 10);
  return n;
}
