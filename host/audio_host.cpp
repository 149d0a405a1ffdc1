/*
 * Turns the SRC and DST texts of the options into open sources and sinks. The text is parsed
 * first, and the parsed kind picks the class: silence and tones are generated here, while files
 * and devices are opened by their own classes. The two source functions call each other:
 * openAudioSource passes a device on as a list of one, and openAudioSources passes back whatever
 * is no device, so the exchange ends after one step. The queries about devices start SDL's audio
 * for the question alone and shut it down again.
 */
#include "host/audio_host.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/audio_device.h"
#include "host/audio_file.h"
#include "host/audio_spec.h"
#include "host/joined.h"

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
  // Radians per sample: 1536 Hz is a quarter turn, which gives 0, 16384, 0, -16384.
  explicit ToneSource(double hz) : step_(2 * std::numbers::pi * hz / kCardRate) {}
  void read(int16_t* out, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      out[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(phase_)));
      // Kept within one turn, so that a long run does not lose precision in a growing phase.
      phase_ = std::fmod(phase_ + step_, 2 * std::numbers::pi);
    }
  }
  bool endless() const override { return true; }

 private:
  double step_;
  double phase_ = 0;
};

bool anyDevice(bool capture) {
  if (initSdlAudio() != 0) return false;
  // SDL gives -1 when it cannot tell the number, which counts as no device here.
  bool any = SDL_GetNumAudioDevices(capture ? 1 : 0) > 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return any;
}

}  // namespace

std::unique_ptr<pc::AudioSource> openAudioSource(const std::string& spec, AtEnd atEnd,
                                                 std::string& error) {
  std::string why;
  const std::optional<SourceSpec> source = parseSource(spec, why);
  if (!source) {
    error = joined(spec, ": ", why);
    return nullptr;
  }
  switch (source->kind) {
    case SourceSpec::Kind::Silence:
      return std::make_unique<SilenceSource>();
    case SourceSpec::Kind::Tone:
      return std::make_unique<ToneSource>(source->hz);
    case SourceSpec::Kind::Device: {
      std::vector<std::unique_ptr<pc::AudioSource>> one = openAudioSources({spec}, atEnd, error);
      return one.empty() ? nullptr : std::move(one[0]);
    }
    case SourceSpec::Kind::File:
      break;
  }
  return FileSource::open(source->name, atEnd, error);
}

std::vector<std::unique_ptr<pc::AudioSource>> openAudioSources(
    const std::vector<std::string>& specs, AtEnd atEnd, std::string& error) {
  std::vector<std::optional<SourceSpec>> parsed;
  for (const std::string& spec : specs) {
    std::string why;
    // The reason is dropped here: a text that does not parse counts as no device, and
    // openAudioSource parses it again and reports it.
    parsed.push_back(parseSource(spec, why));
  }
  auto isDevice = [&parsed](size_t i) {
    return parsed[i] && parsed[i]->kind == SourceSpec::Kind::Device;
  };
  std::vector<std::unique_ptr<pc::AudioSource>> sources(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    if (sources[i]) continue;  // a reader of a device opened for an earlier spec
    if (!isDevice(i)) {
      sources[i] = openAudioSource(specs[i], atEnd, error);
    } else {
      std::vector<size_t> readers;
      // Earlier specs need no look: one naming this device would have filled sources[i] already.
      // For device:A, x.wav, device:A the readers are 0 and 2, and the pass for 2 is skipped.
      for (size_t j = i; j < specs.size(); ++j)
        if (isDevice(j) && parsed[j]->name == parsed[i]->name) readers.push_back(j);
      std::optional<std::string> name;
      if (!parsed[i]->name.empty()) name = parsed[i]->name;
      std::vector<std::unique_ptr<DeviceSource>> opened =
          DeviceSource::open(name, readers.size(), error);
      for (size_t k = 0; k < opened.size(); ++k) sources[readers[k]] = std::move(opened[k]);
    }
    // A failed open leaves the slot null; the sources opened so far are destroyed with the vector.
    if (!sources[i]) return {};
  }
  return sources;
}

std::unique_ptr<pc::AudioSink> openAudioSink(const std::string& spec, std::string& error) {
  std::string why;
  const std::optional<SinkSpec> sink = parseSink(spec, why);
  if (!sink) {
    error = joined(spec, ": ", why);
    return nullptr;
  }
  switch (sink->kind) {
    case SinkSpec::Kind::None:
      return nullptr;
    case SinkSpec::Kind::Device:
      return DeviceSink::open(sink->name.empty() ? std::nullopt : std::optional(sink->name), error);
    case SinkSpec::Kind::Wav:
      break;
  }
  return WavSink::open(sink->name, error);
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
