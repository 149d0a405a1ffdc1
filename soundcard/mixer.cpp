/*
 * Sets the card's mixer for the chosen source and volume, and copies a block of its registers to
 * and from p.hw.savedMixer. applyMixerSettings turns the Settings into one switch byte and one
 * level byte and writes both after a reset. That reset loses the earlier register values, so
 * saveMixer must run before it if restoreMixer is to put them back.
 */
#include "soundcard/mixer.h"

#include <array>

#include "frame/program.h"
#include "soundcard/dsp.h"
#include "soundcard/registers.h"

namespace {

constexpr uint8_t kMasterLevel = 0xE0;  // 28 of 31
constexpr uint8_t kHighestGain = 0xC0;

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
  // Line input leaves the switch by break, and so would a value outside the enumerators, so a byte
  // is returned in every case.
  return 0x18;
}

void applyMixerSettings(Program& p) {
  const uint8_t s = sourceSwitches(p.settings.source);
  // Only the low five bits count: 31 gives 0xF8, but 32 wraps to 0, which is silence rather than
  // full volume.
  const uint8_t v = volumeLevel(p.settings.volume);
  // The reset first, so that every register the table leaves out holds the
  // card's default whatever was there before.
  mixerWrite(p, kMixerReset, s);
  mixerWrite(p, kMixerOutputSwitches, s);
  mixerWrite(p, kMixerInputLeft, s);
  mixerWrite(p, kMixerInputRight, s);
  mixerWrite(p, kMixerCDLeft, v);
  mixerWrite(p, kMixerCDRight, v);
  mixerWrite(p, kMixerLineLeft, v);
  mixerWrite(p, kMixerLineRight, v);
  mixerWrite(p, kMixerMic, v);
  mixerWrite(p, kMixerMasterLeft, kMasterLevel);
  mixerWrite(p, kMixerMasterRight, kMasterLevel);
  mixerWrite(p, kMixerMidiLeft, 0x00);
  mixerWrite(p, kMixerMidiRight, 0x00);
  mixerWrite(p, kMixerInputGainLeft, kHighestGain);
  mixerWrite(p, kMixerInputGainRight, kHighestGain);
  mixerWrite(p, kMixerOutputGainLeft, kHighestGain);
  mixerWrite(p, kMixerOutputGainRight, kHighestGain);
  mixerWrite(p, kMixerAgc, 0x00);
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
