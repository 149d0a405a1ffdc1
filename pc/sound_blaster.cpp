#include "pc/sound_blaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pc {

namespace {

enum PortOffset : uint16_t {
  kMixerIndexOffset = 0x04,
  kMixerDataOffset = 0x05,
  kDspResetOffset = 0x06,
  kDspReadDataOffset = 0x0A,
  kDspWriteOffset = 0x0C,
  kDspReadStatusOffset = 0x0E,
  kDspAck16Offset = 0x0F,
};

// How long the DSP takes to answer a reset with 0xAA: tens of microseconds
// on a real card, so that a polling driver sees a few "not yet" first.
constexpr uint64_t kResetTicks = ticksFromMicroseconds(40);
constexpr size_t kChunk = 1024;
// The longest stretch of samples taken in one go while a transfer runs.
constexpr uint64_t kCatchUpSamples = 128;

// One volume step is 2 dB. Input volumes are reckoned from level 22, where
// the highest input gain (x8) brings the sound back to its own level.
double inputVolume(uint8_t reg) {
  return std::pow(10.0, ((reg >> 3) - 22) / 10.0);
}
double outputVolume(uint8_t reg) {
  return std::pow(10.0, ((reg >> 3) - 31) / 10.0);
}
double inputGain(uint8_t reg) {
  return static_cast<double>(1u << (reg >> 6)) / 8.0;
}
double outputGain(uint8_t reg) {
  return static_cast<double>(1u << (reg >> 6));
}
double bit(uint8_t value, uint8_t mask) {
  return (value & mask) ? 1.0 : 0.0;
}

int16_t saturate(double value) {
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  // Rounded half away from zero, as std::lround does, without its call: the
  // part cut off by the truncation is exact for a value of this size.
  // Without branches too: a sound's fractions come at random.
  const auto whole = static_cast<int32_t>(value);
  const double rest = value - whole;
  return static_cast<int16_t>(whole + static_cast<int32_t>(rest >= 0.5) -
                              static_cast<int32_t>(rest <= -0.5));
}

// The legacy SB Pro registers that map onto pairs of SB16 registers.
struct LegacyPair {
  uint8_t legacy, left, right;
};
constexpr std::array<LegacyPair, 5> kLegacyPairs = {{
    {0x04, kMixerVoiceLeft, kMixerVoiceRight},
    {0x22, kMixerMasterLeft, kMixerMasterRight},
    {0x26, kMixerMidiLeft, kMixerMidiRight},
    {0x28, kMixerCDLeft, kMixerCDRight},
    {0x2E, kMixerLineLeft, kMixerLineRight},
}};

}  // namespace

SoundBlaster::SoundBlaster(Machine& machine, HostInterfaces& host, IrqLine irq, DmaLine dma8,
                           DmaLine dma16)
    : machine_(machine),
      host_(host),
      irq_(irq),
      dma8_(dma8),
      dma16_(dma16),
      blockEnd_(machine.clock(), [this] { onBlockEnd(); }),
      resetDone_(machine.clock(), [this] { onResetDone(); }) {
  for (auto& s : scratch_) s.resize(kChunk);
  speakerScratch_.resize(kChunk);
  sampleScratch_.resize(kChunk);
  unitScratch_.resize(2 * kChunk);
  resetMixer();
}

SoundBlaster::~SoundBlaster() = default;

// mixer -------------------------------------------------------------------------

void SoundBlaster::resetMixer() {
  uint8_t status = mixer_[kMixerIrqStatus];
  mixer_.fill(0);
  mixer_[kMixerIrqStatus] = status;  // interrupt status belongs to the DSP
  for (uint8_t r : {kMixerMasterLeft, kMixerMasterRight, kMixerVoiceLeft, kMixerVoiceRight,
                    kMixerMidiLeft, kMixerMidiRight})
    mixer_[r] = 0xC0;
  mixer_[kMixerOutputSwitches] = 0x1F;
  mixer_[kMixerInputLeft] = 0x15;
  mixer_[kMixerInputRight] = 0x0B;
  mixer_[0x44] = mixer_[0x45] = mixer_[0x46] = mixer_[0x47] = 0x80;  // treble, bass
  recomputeGains();
}

uint8_t SoundBlaster::mixerRead(uint8_t index) const {
  for (const LegacyPair& p : kLegacyPairs)
    if (p.legacy == index)
      return static_cast<uint8_t>((mixer_[p.left] & 0xF0) | mixer_[p.right] >> 4);
  switch (index) {
    case 0x0A:
      return static_cast<uint8_t>(mixer_[kMixerMic] >> 5);
    case kMixerIrqSetup: {
      if (!irq_.connected()) return 0x00;
      switch (irq_.number()) {
        case 2:
          return 0x01;
        case 5:
          return 0x02;
        case 7:
          return 0x04;
        case 10:
          return 0x08;
      }
      return 0x00;
    }
    case kMixerDmaSetup: {
      uint8_t value = 0;
      if (dma8_.connected() && dma8_.channel() <= 3)
        value |= static_cast<uint8_t>(1u << dma8_.channel());
      if (dma16_.connected() && dma16_.channel() >= 5 && dma16_.channel() <= 7)
        value |= static_cast<uint8_t>(1u << dma16_.channel());
      return value;
    }
    default:
      return mixer_[index];
  }
}

void SoundBlaster::mixerWrite(uint8_t index, uint8_t value) {
  if (index == kMixerReset) {
    resetMixer();
    return;
  }
  if (index == kMixerIrqSetup || index == kMixerDmaSetup || index == kMixerIrqStatus)
    return;  // fixed by --machine
  bool legacy = false;
  for (const LegacyPair& p : kLegacyPairs) {
    if (p.legacy == index) {
      mixer_[p.left] = static_cast<uint8_t>((value & 0xF0) | 0x08);
      mixer_[p.right] = static_cast<uint8_t>((value << 4) | 0x08);
      legacy = true;
    }
  }
  if (index == 0x0A) {
    mixer_[kMixerMic] = static_cast<uint8_t>((value & 7) << 5 | 0x10);
    legacy = true;
  }
  if (!legacy) mixer_[index] = value;
  recomputeGains();
}

void SoundBlaster::recomputeGains() {
  // Each input mixer (3Dh feeds the left ADC, 3Eh the right one) adds the
  // inputs its switches select. A stereo input's two halves each count half
  // into one ADC channel, so that a mono sound on both halves keeps its
  // level; the mono ADC takes the mean of the left and right channels.
  const auto& m = mixer_;
  double gl = inputGain(m[kMixerInputGainLeft]), gr = inputGain(m[kMixerInputGainRight]);
  auto stereoIn = [&](uint8_t leftBit, uint8_t rightBit, uint8_t volL, uint8_t volR) {
    double vl = inputVolume(m[volL]), vr = inputVolume(m[volR]);
    double left =
        gl * (bit(m[kMixerInputLeft], leftBit) * vl + bit(m[kMixerInputLeft], rightBit) * vr) / 2;
    double right =
        gr * (bit(m[kMixerInputRight], leftBit) * vl + bit(m[kMixerInputRight], rightBit) * vr) / 2;
    return (left + right) / 2;
  };
  adcGain_[0] = stereoIn(kSwitchLineLeft, kSwitchLineRight, kMixerLineLeft, kMixerLineRight);
  adcGain_[1] = stereoIn(kSwitchCDLeft, kSwitchCDRight, kMixerCDLeft, kMixerCDRight);
  double vm = inputVolume(m[kMixerMic]);
  adcGain_[2] = (gl * bit(m[kMixerInputLeft], kSwitchMic) * vm +
                 gr * bit(m[kMixerInputRight], kSwitchMic) * vm) /
                2;
  for (int i = 0; i < 3; ++i) {
    uint8_t mask = i == 0   ? (kSwitchLineLeft | kSwitchLineRight)
                   : i == 1 ? (kSwitchCDLeft | kSwitchCDRight)
                            : kSwitchMic;
    routed_[i] = ((m[kMixerInputLeft] | m[kMixerInputRight]) & mask) != 0;
  }

  // The output mixer: the switched inputs and the DAC, through the master
  // volume and the output gain, to a mono speaker.
  double out = (outputVolume(m[kMixerMasterLeft]) * outputGain(m[kMixerOutputGainLeft]) +
                outputVolume(m[kMixerMasterRight]) * outputGain(m[kMixerOutputGainRight])) /
               2;
  uint8_t sw = m[kMixerOutputSwitches];
  // Input volumes on the output side are reckoned like the ADC side at gain x1.
  monitorGain_[0] = out / 8 *
                    (bit(sw, kSwitchLineLeft) * inputVolume(m[kMixerLineLeft]) +
                     bit(sw, kSwitchLineRight) * inputVolume(m[kMixerLineRight])) /
                    2;
  monitorGain_[1] = out / 8 *
                    (bit(sw, kSwitchCDLeft) * inputVolume(m[kMixerCDLeft]) +
                     bit(sw, kSwitchCDRight) * inputVolume(m[kMixerCDRight])) /
                    2;
  monitorGain_[2] = out / 8 * bit(sw, kSwitchMic) * vm;
  dacGain_ = out * (outputVolume(m[kMixerVoiceLeft]) + outputVolume(m[kMixerVoiceRight])) / 2;
}

int16_t SoundBlaster::adcSample(const std::array<int16_t, 3>& inputs) const {
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += adcGain_[i] * inputs[i];
  return saturate(sum);
}

// ports --------------------------------------------------------------------------

uint8_t SoundBlaster::readPort(uint16_t offset) {
  catchUp();
  switch (offset) {
    case kMixerIndexOffset:
      return mixerIndex_;
    case kMixerDataOffset:
      return mixerRead(mixerIndex_);
    case kDspReadDataOffset:
      if (!dsp_.output.empty()) {
        dsp_.lastRead = dsp_.output.front();
        dsp_.output.pop_front();
      }
      return dsp_.lastRead;
    case kDspWriteOffset:
      return dsp_.state == DspState::Ready ? 0x7F : 0xFF;
    case kDspReadStatusOffset:
      if (mixer_[kMixerIrqStatus] & kIrqStatus8Bit) {
        mixer_[kMixerIrqStatus] &= static_cast<uint8_t>(~kIrqStatus8Bit);
        updateIrqLine();
      }
      return dsp_.output.empty() ? 0x7F : 0xFF;
    case kDspAck16Offset:
      if (mixer_[kMixerIrqStatus] & kIrqStatus16Bit) {
        mixer_[kMixerIrqStatus] &= static_cast<uint8_t>(~kIrqStatus16Bit);
        updateIrqLine();
      }
      return 0xFF;
    default:
      return 0xFF;  // the FM synthesiser's ports: no chip is fitted here
  }
}

void SoundBlaster::writePort(uint16_t offset, uint8_t value) {
  catchUp();
  switch (offset) {
    case kMixerIndexOffset:
      mixerIndex_ = value;
      return;
    case kMixerDataOffset:
      mixerWrite(mixerIndex_, value);
      return;
    case kDspResetOffset:
      if (value & 1) {
        // Holding reset stops the DSP where it stands.
        stopTransfer();
        resetDone_.cancel();
        dsp_.output.clear();
        dsp_.parametersNeeded = 0;
        dsp_.parameters.clear();
        dsp_.state = DspState::ResetHeld;
        // A reset also drops the card's interrupt request, so that a request
        // left pending under a masked line cannot block the next transfer.
        mixer_[kMixerIrqStatus] = 0;
        updateIrqLine();
      } else if (dsp_.state == DspState::ResetHeld) {
        dsp_.state = DspState::Resetting;
        resetDone_.schedule(machine_.clock().now() + kResetTicks);
      }
      return;
    case kDspWriteOffset:
      if (dsp_.state == DspState::Ready) dspWrite(value);
      return;
    default:
      return;
  }
}

void SoundBlaster::onResetDone() {
  dsp_.state = DspState::Ready;
  dsp_.output.push_back(0xAA);
}

// DSP commands ---------------------------------------------------------------------

// The command set: each command's parameter bytes and its handler, which
// runs once they are in. A command without a handler (the DAC's direct and
// ADPCM modes, the odd codes of the B and C groups) still takes its bytes,
// so that the next byte is taken as a command again.
const std::array<SoundBlaster::DspCommand, 256> SoundBlaster::kDspCommands = [] {
  std::array<DspCommand, 256> table{};
  table[0x14] = {2, nullptr};
  table[0x24] = {2, nullptr};
  table[0x48] = {2, nullptr};
  table[0x40] = {1, &SoundBlaster::dspTimeConstant};
  table[0x41] = table[0x42] = {2, &SoundBlaster::dspSetRate};
  for (unsigned c = 0xB0; c <= 0xCF; ++c)
    table[c] = {3, (c & 0x01) ? nullptr : &SoundBlaster::dspStartTransfer};
  table[0xD0] = table[0xD5] = {0, &SoundBlaster::dspPause};
  table[0xD1] = table[0xD3] = {0, &SoundBlaster::dspSpeaker};
  table[0xD4] = table[0xD6] = {0, &SoundBlaster::dspContinue};
  table[0xD9] = table[0xDA] = {0, &SoundBlaster::dspLeaveAutoInit};
  table[0xE0] = {1, &SoundBlaster::dspIdentify};
  table[0xE1] = {0, &SoundBlaster::dspVersion};
  table[0xF2] = table[0xF3] = {0, &SoundBlaster::dspForceIrq};
  return table;
}();

void SoundBlaster::dspWrite(uint8_t value) {
  if (dsp_.parametersNeeded) {
    dsp_.parameters.push_back(value);
    if (--dsp_.parametersNeeded == 0) runCommand();
    return;
  }
  dsp_.command = value;
  dsp_.parameters.clear();
  dsp_.parametersNeeded = kDspCommands[value].parameters;
  if (dsp_.parametersNeeded == 0) runCommand();
}

void SoundBlaster::runCommand() {
  const uint8_t c = dsp_.command;
  if (const auto run = kDspCommands[c].run) {
    (this->*run)(c);
    return;
  }
  if (!unknownReported_[c]) {
    unknownReported_[c] = true;
    std::fprintf(stderr, "pc: Sound Blaster DSP command %02Xh is not supported; ignored\n", c);
  }
}

void SoundBlaster::dspVersion(uint8_t) {
  dsp_.output.push_back(machine_.config().dspMajor);
  dsp_.output.push_back(machine_.config().dspMinor);
}

void SoundBlaster::dspIdentify(uint8_t) {
  // The complement of the byte.
  dsp_.output.push_back(static_cast<uint8_t>(~dsp_.parameters[0]));
}

void SoundBlaster::dspSetRate(uint8_t) {
  // The SB16 keeps one sampling rate: the output and input commands both
  // set it.
  const auto& p = dsp_.parameters;
  dsp_.outputRate = dsp_.inputRate = static_cast<uint32_t>(p[0] << 8 | p[1]);
}

void SoundBlaster::dspTimeConstant(uint8_t) {
  // Mono: rate = 1,000,000 / (256 - TC).
  dsp_.inputRate = dsp_.outputRate = 1000000u / (256u - dsp_.parameters[0]);
}

void SoundBlaster::dspPause(uint8_t c) {
  // D0h pauses 8-bit DMA, D5h 16-bit.
  DspTransfer& t = dsp_.transfer;
  if (t.active && t.sixteenBit == (c == 0xD5)) t.paused = true;
  blockEnd_.cancel();
}

void SoundBlaster::dspContinue(uint8_t c) {
  // D4h continues 8-bit DMA, D6h 16-bit: the sample clock starts again from
  // now.
  DspTransfer& t = dsp_.transfer;
  if (t.active && t.paused && t.sixteenBit == (c == 0xD6)) {
    t.paused = false;
    t.start = machine_.clock().now();
    t.taken = 0;
    scheduleBlockEnd();
  }
}

void SoundBlaster::dspLeaveAutoInit(uint8_t c) {
  // At the end of the current block: D9h for 16-bit, DAh for 8-bit.
  DspTransfer& t = dsp_.transfer;
  if (t.active && t.sixteenBit == (c == 0xD9)) t.autoInit = false;
}

void SoundBlaster::dspSpeaker(uint8_t c) {
  // D1h on, D3h off: the SB16's DAC is always connected.
  dsp_.speakerOn = c == 0xD1;
}

void SoundBlaster::dspForceIrq(uint8_t c) {
  raiseIrq(c == 0xF2 ? kIrqStatus8Bit : kIrqStatus16Bit);
}

void SoundBlaster::dspStartTransfer(uint8_t c) {
  const auto& p = dsp_.parameters;
  startTransfer(c, p[0], static_cast<uint16_t>(p[1] | p[2] << 8));
}

void SoundBlaster::startTransfer(uint8_t command, uint8_t mode, uint16_t countMinusOne) {
  DspTransfer& t = dsp_.transfer;
  t = DspTransfer{};
  t.sixteenBit = (command & 0xF0) == 0xB0;
  t.input = command & 0x08;
  t.autoInit = command & 0x04;
  t.signedSamples = mode & 0x10;
  t.stereo = mode & 0x20;
  if (t.stereo && !reported_[0]) {
    reported_[0] = true;
    std::fprintf(stderr, "pc: Sound Blaster stereo transfers are taken as mono\n");
  }
  t.blockSamples = uint32_t{countMinusOne} + 1;
  t.left = t.blockSamples;
  const DmaLine& line = t.sixteenBit && dma16_.connected() ? dma16_ : dma8_;
  if (!line.connected()) {
    if (!reported_[1]) {
      reported_[1] = true;
      std::fprintf(stderr, "pc: Sound Blaster transfer started with no DMA channel configured\n");
    }
    return;
  }
  transferDma_ = line;
  t.rate = t.input ? dsp_.inputRate : dsp_.outputRate;
  if (t.rate == 0) t.rate = 1;
  if (t.input)
    for (size_t i = 0; i < host_.inputs.size(); ++i)
      playedAtCaptureStart_[i] = host_.inputs[i] ? host_.inputs[i]->samplesPlayed() : 0;
  t.start = machine_.clock().now();
  t.active = true;
  scheduleBlockEnd();
}

void SoundBlaster::stopTransfer() {
  catchUp();
  dsp_.transfer.active = false;
  blockEnd_.cancel();
}

// the sample clock ---------------------------------------------------------------

uint64_t SoundBlaster::sampleTick(uint64_t n) const {
  return tickOfOccurrence(dsp_.transfer.start, n, dsp_.transfer.rate);
}

void SoundBlaster::scheduleBlockEnd() {
  const DspTransfer& t = dsp_.transfer;
  if (!t.active || t.paused) {
    blockEnd_.cancel();
    return;
  }
  // The block's end, or sooner: a live source's ring must be drained and the
  // speaker fed as the sound goes, not once at the end of a long transfer.
  uint64_t next =
      std::min<uint64_t>(t.taken + t.left, (t.taken / kCatchUpSamples + 1) * kCatchUpSamples);
  blockEnd_.schedule(sampleTick(next));
}

void SoundBlaster::onBlockEnd() {
  catchUp();
  scheduleBlockEnd();
}

void SoundBlaster::catchUp() {
  DspTransfer& t = dsp_.transfer;
  if (!t.active || t.paused) return;
  uint64_t now = machine_.clock().now();
  if (now < t.start) return;
  // The samples whose period has ended by now: the largest n with
  // sampleTick(n) <= now.
  uint64_t elapsed = now - t.start;
  uint64_t due = ((elapsed + 1) * t.rate - 1) / kPitInputHz;
  const DmaLine& dma = transferDma_;
  bool progressed = false;
  while (t.active && t.taken < due) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>({due - t.taken, t.left, kChunk}));
    if (!dma.ready()) {
      // The DSP waits for the controller: no sample is taken (a tape does
      // not move), and its sample clock starts again when it is served.
      t.start = now;
      t.taken = 0;
      if (progressed) scheduleBlockEnd();
      return;
    }
    const size_t done = t.input ? captureChunk(chunk) : playChunk(chunk);
    speakerWrite(speakerScratch_.data(), done);
    progressed = true;
    t.taken += done;
    t.left -= static_cast<uint32_t>(done);
    if (t.left == 0) {
      raiseIrq(t.sixteenBit ? kIrqStatus16Bit : kIrqStatus8Bit);
      if (t.autoInit) {
        t.left = t.blockSamples;
      } else {
        t.active = false;
      }
    }
    if (done < chunk) {
      // The controller was masked in the middle: wait as above.
      t.start = now;
      t.taken = 0;
      break;
    }
  }
  if (progressed) scheduleBlockEnd();
}

size_t SoundBlaster::captureChunk(size_t chunk) {
  // The ADC: the routed inputs through the mixer into memory, and what the
  // output switches pass on to the speaker. Returns the samples moved.
  const DspTransfer& t = dsp_.transfer;
  // The inputs heard; one that is not is silence, whose terms add nothing
  // (an exact +-0) to either sum and are left out.
  std::array<const int16_t*, 3> heard{};
  std::array<double, 3> adcGain{}, monitorGain{};
  int count = 0;
  bool endless = false;
  for (int i = 0; i < 3; ++i) {
    if (!routed_[i] || !host_.inputs[i]) continue;
    int16_t* s = scratch_[i].data();
    host_.inputs[i]->read(s, chunk);
    endless |= host_.inputs[i]->endless();
    heard[count] = s;
    adcGain[count] = adcGain_[i];
    monitorGain[count] = monitorGain_[i];
    ++count;
  }
  // The samples, each summed in the inputs' order as adcSample does it.
  int16_t* samples = sampleScratch_.data();
  if (count == 0) {
    std::fill(samples, samples + chunk, int16_t{0});
  } else if (count == 1 && adcGain[0] == 1.0) {
    // The mixer's calibrated level: each product is the sample itself,
    // which no rounding or saturation changes.
    std::copy(heard[0], heard[0] + chunk, samples);
  } else if (count == 1) {
    const int16_t* a = heard[0];
    const double ga = adcGain[0];
    for (size_t n = 0; n < chunk; ++n) samples[n] = saturate(ga * a[n]);
  } else {
    for (size_t n = 0; n < chunk; ++n) {
      double sum = 0;
      for (int k = 0; k < count; ++k) sum += adcGain[k] * heard[k][n];
      samples[n] = saturate(sum);
    }
  }
  // What the speaker hears: only wanted where there is one.
  if (host_.speaker) {
    for (size_t n = 0; n < chunk; ++n) {
      double sum = 0;
      for (int k = 0; k < count; ++k) sum += monitorGain[k] * heard[k][n];
      speakerScratch_[n] = saturate(sum);
    }
  }
  // Into memory by DMA, as units: a word, two bytes (low, then high) through
  // an 8-bit channel, or the high byte of each sample.
  const DmaLine& dma = transferDma_;
  uint16_t* units = unitScratch_.data();
  size_t done;
  if (t.sixteenBit && dma.wordWide()) {
    for (size_t n = 0; n < chunk; ++n) units[n] = static_cast<uint16_t>(samples[n]);
    done = dma.writeToMemory(units, chunk);
  } else if (t.sixteenBit) {
    for (size_t n = 0; n < chunk; ++n) {
      units[2 * n] = static_cast<uint8_t>(samples[n]);
      units[2 * n + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[n]) >> 8);
    }
    done = dma.writeToMemory(units, 2 * chunk) / 2;
  } else {
    const int offset = t.signedSamples ? 0 : 128;
    for (size_t n = 0; n < chunk; ++n) units[n] = static_cast<uint8_t>((samples[n] >> 8) + offset);
    done = dma.writeToMemory(units, chunk);
  }
  if (endless) endlessSamplesCaptured_ += done;
  return done;
}

size_t SoundBlaster::playChunk(size_t chunk) {
  // The DAC: samples from memory through the mixer to the speaker. Returns
  // the samples moved.
  const DspTransfer& t = dsp_.transfer;
  const DmaLine& dma = transferDma_;
  size_t done = 0;
  for (; done < chunk; ++done) {
    int16_t sample;
    uint16_t unit = 0;
    bool ok;
    if (t.sixteenBit && dma.wordWide()) {
      ok = dma.readFromMemory(unit).moved;
      sample = static_cast<int16_t>(unit);
    } else if (t.sixteenBit) {
      uint16_t high = 0;
      ok = dma.readFromMemory(unit).moved && dma.readFromMemory(high).moved;
      sample = static_cast<int16_t>(unit | high << 8);
    } else {
      ok = dma.readFromMemory(unit).moved;
      sample = t.signedSamples ? static_cast<int16_t>(static_cast<int8_t>(unit) * 256)
                               : static_cast<int16_t>((static_cast<int>(unit) - 128) * 256);
    }
    if (!ok) break;
    speakerScratch_[done] = saturate(dacGain_ * sample);
  }
  return done;
}

void SoundBlaster::speakerWrite(const int16_t* samples, size_t count) {
  if (host_.speaker && count) host_.speaker->write(samples, count);
}

// the interrupt line ------------------------------------------------------------------

void SoundBlaster::raiseIrq(uint8_t statusBit) {
  mixer_[kMixerIrqStatus] |= statusBit;
  updateIrqLine();
}

void SoundBlaster::updateIrqLine() {
  irq_.set((mixer_[kMixerIrqStatus] & 3) != 0);
}

template class Ports<SoundBlaster>;

}  // namespace pc
