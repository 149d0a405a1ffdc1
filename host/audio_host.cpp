/*
 * Turns the host's source and speaker specs into objects the card can read from or write to, and
 * reports which audio devices exist. openAudioSource and openAudioSources call each other: the
 * first passes device specs to the second, which groups equal ones, and the second passes
 * everything else back. Neither returns a spec of the kind it was handed, so the recursion ends.
 * The device queries start SDL audio and release it again before they return.
 */
#include "host/audio_host.h"

#include <SDL.h>

#include <charconv>
#include <cmath>
#include <numbers>

#include "host/audio_device.h"
#include "host/audio_file.h"

namespace host {

namespace {

class SilenceSource : public pc::AudioSource {
 public:
  void read(int16_t* out, size_t count) override { std::fill(out, out + count, int16_t{0}); }
  bool endless() const override { return true; }
};

// A sine at half of full scale, its phase continuous across reads.
class ToneSource : public pc::AudioSource {
 public:
  // The step is the phase gained per sample: 440 Hz gives about 0.45 radians, or 14 samples to a
  // cycle.
  explicit ToneSource(double hz) : step_(2 * std::numbers::pi * hz / kCardRate) {}
  void read(int16_t* out, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      out[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(phase_)));
      // Wrapped to one turn, so that a tone running for hours does not lose precision in a growing
      // phase.
      phase_ = std::fmod(phase_ + step_, 2 * std::numbers::pi);
    }
  }
  bool endless() const override { return true; }

 private:
  double step_;
  double phase_ = 0;
};

bool startsWith(const std::string& s, const char* prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the string is
  // not scanned.
  return s.rfind(prefix, 0) == 0;
}

bool endsWithWav(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // non-ASCII bytes in a path can be.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

bool isDevice(const std::string& spec) {
  return spec == "device" || startsWith(spec, "device:");
}

bool anyDevice(bool capture) {
  if (initSdlAudio() != 0) return false;
  // SDL answers -1 when it cannot list the devices, and that counts as none here.
  bool any = SDL_GetNumAudioDevices(capture ? 1 : 0) > 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return any;
}

}  // namespace

std::unique_ptr<pc::AudioSource> openAudioSource(const std::string& spec, AtEnd atEnd,
                                                 std::string& error) {
  if (spec == "silence") return std::make_unique<SilenceSource>();
  if (startsWith(spec, "tone:")) {
    std::string text = spec.substr(5);
    double hz = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hz);
    // The whole text must be a number, so "tone:440Hz" is refused. Writing the test as !(hz > 0)
    // refuses NaN too. At half the card's rate and above, a sine cannot be represented and would
    // be heard as another pitch.
    if (ec != std::errc() || end != text.data() + text.size() || !(hz > 0) ||
        hz >= kCardRate / 2.0) {
      error = "bad tone '" + spec + "': give a frequency in Hz below 3072, such as tone:440";
      return nullptr;
    }
    return std::make_unique<ToneSource>(hz);
  }
  if (isDevice(spec)) {
    // A lone device is a group of one, so the result holds either one source or none.
    std::vector<std::unique_ptr<pc::AudioSource>> one = openAudioSources({spec}, atEnd, error);
    return one.empty() ? nullptr : std::move(one[0]);
  }
  return FileSource::open(spec, atEnd, error);
}

// For "device", "a.wav", "device", the first pass opens the device with two readers and fills
// places 0 and 2, the second opens the file, and the third finds its place taken.
std::vector<std::unique_ptr<pc::AudioSource>> openAudioSources(
    const std::vector<std::string>& specs, AtEnd atEnd, std::string& error) {
  std::vector<std::unique_ptr<pc::AudioSource>> sources(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    if (sources[i]) continue;  // a reader of a device opened for an earlier spec
    if (!isDevice(specs[i])) {
      sources[i] = openAudioSource(specs[i], atEnd, error);
    } else {
      std::vector<size_t> readers;
      // Starting at i is enough: an equal spec further back would already have filled this place.
      for (size_t j = i; j < specs.size(); ++j)
        if (specs[j] == specs[i]) readers.push_back(j);
      std::optional<std::string> name;
      if (specs[i] != "device") name = specs[i].substr(7);
      std::vector<std::unique_ptr<DeviceSource>> opened =
          DeviceSource::open(name, readers.size(), error);
      // A failed open returns no sources, which leaves place i null for the check below.
      for (size_t k = 0; k < opened.size(); ++k) sources[readers[k]] = std::move(opened[k]);
    }
    // Returning here also destroys the sources opened for earlier specs.
    if (!sources[i]) return {};
  }
  return sources;
}

std::unique_ptr<pc::AudioSink> openAudioSink(const std::string& spec, std::string& error) {
  if (spec == "none") return nullptr;
  if (spec == "device") return DeviceSink::open(std::nullopt, error);
  // Tested before the ending, so "device:x.wav" names a device and not a file.
  if (startsWith(spec, "device:")) return DeviceSink::open(spec.substr(7), error);
  if (endsWithWav(spec)) return WavSink::open(spec, error);
  error = "bad speaker '" + spec + "': give device, device:NAME, a .wav path or none";
  return nullptr;
}

std::string audioDeviceListing(std::vector<std::string>& notes) {
  if (initSdlAudio() != 0) {
    notes.push_back(std::string("no audio devices: ") + SDL_GetError());
    return "";
  }
  std::string listing;
  for (const bool capture : {true, false}) {
    const std::vector<std::string> names = SdlAudioStream::deviceNames(capture);
    for (const std::string& name : names)
      listing += (capture ? "capture  device:" : "playback device:") + name + "\n";
    if (names.empty()) notes.push_back(capture ? "no capture devices" : "no playback devices");
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return listing;
}

bool captureDeviceAvailable() {
  return anyDevice(true);
}
bool playbackDeviceAvailable() {
  return anyDevice(false);
}

}  // namespace host
