// The host's live audio devices through SDL2: a capture device as one or
// more card inputs and an output device as the speaker. SDL's audio thread
// and the machine meet only in lock-free rings; a watcher thread notices a
// device that has gone, and opens it again when it is back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_ring.h"
#include "pc/host_interfaces.h"

namespace host {

// SDL_InitSubSystem(SDL_INIT_AUDIO), with the sound library's own messages
// kept off the terminal: the clear line is ours to write.
int initSdlAudio();

// One SDL audio device, kept open across its disappearances. A capture
// device can feed several readers: its callback copies what it hears into
// one ring per reader, so each reader drains its own ring at its own pace
// and the device is opened only once (many devices can be opened only once).
class SdlAudioStream {
 public:
  // `name` empty: the default device. Null with `error` set when it cannot
  // be opened now. `rings` is 1 for an output device.
  static std::unique_ptr<SdlAudioStream> open(bool capture, const std::optional<std::string>& name,
                                              std::string& error, size_t rings = 1);
  ~SdlAudioStream();

  SampleRing& ring(size_t reader = 0) { return *rings_[reader]; }
  size_t rings() const { return rings_.size(); }
  // False from the moment the device went away until it is open again.
  bool present() const { return device_.load() != 0; }
  // Counts reopenings, so that a reader starts its buffering afresh.
  uint32_t generation() const { return generation_.load(); }
  const std::string& description() const { return description_; }

  // The device names SDL lists (capture or output).
  static std::vector<std::string> deviceNames(bool capture);

 private:
  SdlAudioStream(bool capture, std::optional<std::string> name, size_t rings);
  bool openDevice(std::string* error);
  void watch();
  static void callback(void* self, uint8_t* stream, int length);

  const bool capture_;
  const std::optional<std::string> name_;
  std::string description_;                         // how messages name the device
  std::vector<std::unique_ptr<SampleRing>> rings_;  // fixed before the device starts
  std::atomic<uint32_t> device_{0};
  std::atomic<uint32_t> generation_{0};
  bool outputPrimed_ = false;  // SDL's audio thread only
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread watcher_;
};

// A capture device as one of the card's inputs.
class DeviceSource : public pc::AudioSource {
 public:
  // `readers` inputs hearing the one device, opened once: each has a ring of
  // its own and reads it exactly as a lone input would (its own drift
  // absorption and buffering), so an input that starts reading later is not
  // disturbed by the others. Empty with `error` set when it cannot be opened.
  static std::vector<std::unique_ptr<DeviceSource>> open(const std::optional<std::string>& name,
                                                         size_t readers, std::string& error);
  void read(int16_t* out, size_t count) override;
  bool live() const override { return true; }
  // The opened device behind this input, shared with the other readers.
  const SdlAudioStream& stream() const { return *stream_; }

 private:
  DeviceSource(std::shared_ptr<SdlAudioStream> stream, size_t ring)
      : stream_(std::move(stream)), ring_(ring) {}
  std::shared_ptr<SdlAudioStream> stream_;
  size_t ring_;
  DriftReader reader_;
  uint32_t generation_ = 0;
};

// An output device as the speaker.
class DeviceSink : public pc::AudioSink {
 public:
  static std::unique_ptr<DeviceSink> open(const std::optional<std::string>& name,
                                          std::string& error);
  void write(const int16_t* samples, size_t count) override;
  // Samples refused because the device fell more than a second behind.
  uint64_t dropped() const { return dropped_; }

 private:
  uint64_t dropped_ = 0;
  explicit DeviceSink(std::unique_ptr<SdlAudioStream> stream) : stream_(std::move(stream)) {}
  std::unique_ptr<SdlAudioStream> stream_;
};

}  // namespace host
