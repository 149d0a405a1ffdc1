// The Sound Blaster 16 at its configured base: the DSP (reset protocol, read
// and write status, the command set this program uses, an ADC and a DAC
// clocked by the machine clock at the programmed rate and moving samples by
// DMA), and the mixer (registers 00h..47h, 80h..82h), whose switches, volumes
// and gains act on the sound from the host's sources and on what goes to the
// speaker.
//
// Samples are taken in batches: the sample clock is computed from the machine
// clock, and every DSP port access and every block end first catches up with
// the samples due, so the program sees exactly what a card would show.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/pic.h"

namespace pc {

// Mixer register names (SB16 layout).
enum MixerRegister : uint8_t {
  kMixerReset = 0x00,
  kMixerMasterLeft = 0x30,
  kMixerMasterRight = 0x31,
  kMixerVoiceLeft = 0x32,
  kMixerVoiceRight = 0x33,
  kMixerMidiLeft = 0x34,
  kMixerMidiRight = 0x35,
  kMixerCDLeft = 0x36,
  kMixerCDRight = 0x37,
  kMixerLineLeft = 0x38,
  kMixerLineRight = 0x39,
  kMixerMic = 0x3A,
  kMixerPcSpeaker = 0x3B,
  kMixerOutputSwitches = 0x3C,
  kMixerInputLeft = 0x3D,
  kMixerInputRight = 0x3E,
  kMixerInputGainLeft = 0x3F,
  kMixerInputGainRight = 0x40,
  kMixerOutputGainLeft = 0x41,
  kMixerOutputGainRight = 0x42,
  kMixerAgc = 0x43,
  kMixerIrqSetup = 0x80,
  kMixerDmaSetup = 0x81,
  kMixerIrqStatus = 0x82,
};

// Switch bits of 3Ch, 3Dh and 3Eh.
inline constexpr uint8_t kSwitchLineLeft = 0x10, kSwitchLineRight = 0x08;
inline constexpr uint8_t kSwitchCDLeft = 0x04, kSwitchCDRight = 0x02, kSwitchMic = 0x01;
// Interrupt status bits of 82h.
inline constexpr uint8_t kIrqStatus8Bit = 0x01, kIrqStatus16Bit = 0x02;

enum class DspState : uint8_t {
  Ready,      // taking commands
  ResetHeld,  // 1 written to the reset port
  Resetting,  // 0 written; 0xAA appears a little later
};

struct DspTransfer {
  bool active = false;
  bool paused = false;
  bool input = false;  // ADC to memory, else memory to DAC
  bool sixteenBit = false;
  bool autoInit = false;
  bool signedSamples = false;
  bool stereo = false;
  uint32_t blockSamples = 0;  // the DSP count plus one
  uint32_t left = 0;          // samples until the block's end
  uint64_t start = 0;         // tick of the sample clock's origin
  uint64_t taken = 0;         // samples taken since `start`
  uint32_t rate = 0;
};

struct Dsp {
  DspState state = DspState::Ready;
  uint8_t command = 0;              // the command collecting parameters
  std::vector<uint8_t> parameters;  // bytes collected so far
  uint8_t parametersNeeded = 0;
  std::deque<uint8_t> output;  // bytes waiting at the read port
  uint8_t lastRead = 0xFF;
  uint32_t outputRate = 11025, inputRate = 11025;
  DspTransfer transfer;
  bool speakerOn = false;
};

class SoundBlaster {
 public:
  // `irq`, `dma8` and `dma16`: the lines the card's jumpers select (each may
  // be unconnected); the mixer's setup registers report them.
  SoundBlaster(Machine& machine, HostInterfaces& host, IrqLine irq, DmaLine dma8, DmaLine dma16);
  ~SoundBlaster();

  // Offsets from the base port.
  uint8_t readPort(uint16_t offset);
  void writePort(uint16_t offset, uint8_t value);

  // What a read of the mixer register would give (without its side effects).
  uint8_t mixerRegister(uint8_t index) const { return mixerRead(index); }
  const Dsp& dsp() const { return dsp_; }
  // The sample the ADC makes of one sample of each input, as the mixer's
  // switches, volumes and gains shape it (for tests of the calibration).
  int16_t adcSample(const std::array<int16_t, 3>& inputs) const;
  // How far input i's tape had moved when the last input transfer began (see
  // AudioSource::samplesPlayed): the event port reckons block positions by it.
  uint64_t playedAtCaptureStart(CardInput input) const {
    return playedAtCaptureStart_[static_cast<size_t>(input)];
  }
  // The samples the ADC has moved into memory by DMA while it heard an
  // endless source (AudioSource::endless): grows for as long as such a
  // capture runs.
  uint64_t endlessSamplesCaptured() const { return endlessSamplesCaptured_; }

 private:
  void resetMixer();
  void mixerWrite(uint8_t index, uint8_t value);
  uint8_t mixerRead(uint8_t index) const;
  void recomputeGains();
  void dspWrite(uint8_t value);
  void runCommand();
  // One DSP command: the parameter bytes it takes, and its handler, given
  // the command byte (nullptr: not supported; reported once and ignored).
  struct DspCommand {
    uint8_t parameters = 0;
    void (SoundBlaster::*run)(uint8_t command) = nullptr;
  };
  static const std::array<DspCommand, 256> kDspCommands;
  void dspVersion(uint8_t command);
  void dspIdentify(uint8_t command);
  void dspSetRate(uint8_t command);
  void dspTimeConstant(uint8_t command);
  void dspPause(uint8_t command);
  void dspContinue(uint8_t command);
  void dspLeaveAutoInit(uint8_t command);
  void dspSpeaker(uint8_t command);
  void dspForceIrq(uint8_t command);
  void dspStartTransfer(uint8_t command);
  void startTransfer(uint8_t command, uint8_t mode, uint16_t countMinusOne);
  void stopTransfer();
  // Takes the samples due by now, in chunks: each is captured (input) or
  // played (output), then counted against the block.
  void catchUp();
  size_t captureChunk(size_t chunk);
  size_t playChunk(size_t chunk);
  void scheduleBlockEnd();
  void onBlockEnd();
  void onResetDone();
  void raiseIrq(uint8_t statusBit);
  void updateIrqLine();
  void speakerWrite(const int16_t* samples, size_t count);
  uint64_t sampleTick(uint64_t n) const;

  Machine& machine_;
  HostInterfaces& host_;
  IrqLine irq_;
  DmaLine dma8_, dma16_;
  DmaLine transferDma_;  // the channel of the transfer under way
  Dsp dsp_;
  std::array<uint8_t, 256> mixer_{};
  uint8_t mixerIndex_ = 0;
  // Linear factors from the mixer, recomputed at each mixer write: ADC mono
  // sample per input sample, and speaker sample per input and DAC sample.
  std::array<double, 3> adcGain_{};
  std::array<double, 3> monitorGain_{};
  double dacGain_ = 0;
  std::array<bool, 3> routed_{};  // inputs reaching the ADC
  std::array<uint64_t, 3> playedAtCaptureStart_{};
  uint64_t endlessSamplesCaptured_ = 0;
  std::array<bool, 3> reported_{};  // commands reported once
  std::array<bool, 256> unknownReported_{};
  Clock::Event blockEnd_;
  Clock::Event resetDone_;
  std::vector<int16_t> scratch_[3];
  std::vector<int16_t> speakerScratch_;
  std::vector<int16_t> sampleScratch_;  // the ADC's samples of a chunk
  std::vector<uint16_t> unitScratch_;   // the same as DMA units
};

// Instantiated beside the handlers, which it then calls inline.
extern template class Ports<SoundBlaster>;

}  // namespace pc
