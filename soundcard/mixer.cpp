#include "soundcard/mixer.h"

#include <array>

#include "frame/program.h"
#include "soundcard/dsp.h"
#include "ui/screen.h"

namespace {

constexpr uint8_t kReset = 0x00;
constexpr uint8_t kOutputSwitches = 0x3C;
constexpr uint8_t kInputLeft = 0x3D, kInputRight = 0x3E;
constexpr uint8_t kCdLeft = 0x36, kCdRight = 0x37;
constexpr uint8_t kLineLeft = 0x38, kLineRight = 0x39;
constexpr uint8_t kMic = 0x3A;
constexpr uint8_t kMasterLeft = 0x30, kMasterRight = 0x31;
constexpr uint8_t kMidiLeft = 0x34, kMidiRight = 0x35;
constexpr uint8_t kInputGainLeft = 0x3F, kInputGainRight = 0x40;
constexpr uint8_t kOutputGainLeft = 0x41, kOutputGainRight = 0x42;
constexpr uint8_t kAgc = 0x43;

constexpr uint8_t kMasterLevel = 0xE0;  // 28 of 31
constexpr uint8_t kHighestGain = 0xC0;

constexpr uint8_t kVolumeRow = 25, kVolumeColumn = 70;
constexpr uint8_t kSourceColumn = 69, kSourceFirstRow = 15;
constexpr std::array<std::string_view, 3> kSourceLabels = {"LineIn", "  CD  ", " Mic. "};
constexpr uint8_t kNormal = 0x07, kBright = 0x0F;

}  // namespace

uint8_t sourceSwitches(SignalSource source) {
  switch (source) {
    case SignalSource::CD:
      return 0x06;
    case SignalSource::Mic:
      return 0x01;
    case SignalSource::LineIn:
      break;
  }
  return 0x18;
}

void applyMixerSettings(Program& p) {
  const uint8_t s = sourceSwitches(p.settings.source);
  const uint8_t v = volumeLevel(p.settings.volume);
  // The reset first, so that every register the table leaves out holds the
  // card's default whatever was there before.
  mixerWrite(p, kReset, s);
  mixerWrite(p, kOutputSwitches, s);
  mixerWrite(p, kInputLeft, s);
  mixerWrite(p, kInputRight, s);
  mixerWrite(p, kCdLeft, v);
  mixerWrite(p, kCdRight, v);
  mixerWrite(p, kLineLeft, v);
  mixerWrite(p, kLineRight, v);
  mixerWrite(p, kMic, v);
  mixerWrite(p, kMasterLeft, kMasterLevel);
  mixerWrite(p, kMasterRight, kMasterLevel);
  mixerWrite(p, kMidiLeft, 0x00);
  mixerWrite(p, kMidiRight, 0x00);
  mixerWrite(p, kInputGainLeft, kHighestGain);
  mixerWrite(p, kInputGainRight, kHighestGain);
  mixerWrite(p, kOutputGainLeft, kHighestGain);
  mixerWrite(p, kOutputGainRight, kHighestGain);
  mixerWrite(p, kAgc, 0x00);
}

void showVolume(Program& p) {
  applyMixerSettings(p);
  std::array<uint8_t, 6> text{};
  const uint8_t n = formatNumber(p.settings.volume, 2, false, text.data());
  writeText(p, text.data(), n, kVolumeRow, kVolumeColumn, kBright);
}

void showSource(Program& p) {
  applyMixerSettings(p);
  for (size_t i = 0; i < kSourceLabels.size(); ++i) {
    const uint8_t colour = i == static_cast<size_t>(p.settings.source) ? kBright : kNormal;
    writeText(p, kSourceLabels[i], static_cast<uint8_t>(kSourceFirstRow + i), kSourceColumn,
              colour);
  }
}

void saveMixer(Program& p) {
  for (size_t i = 0; i < kSavedMixerCount; ++i) {
    p.hw.savedMixer[i] = mixerRead(p, static_cast<uint8_t>(kSavedMixerFirst + i));
  }
}

void restoreMixer(Program& p) {
  for (size_t i = 0; i < kSavedMixerCount; ++i) {
    mixerWrite(p, static_cast<uint8_t>(kSavedMixerFirst + i), p.hw.savedMixer[i]);
  }
}
