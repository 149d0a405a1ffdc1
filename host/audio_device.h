// The host's live audio devices through SDL2: a capture device as a card
// input and an output device as the speaker. SDL's audio thread and the
// machine meet only in a lock-free ring; a watcher thread notices a device
// that has gone, and opens it again when it is back.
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

// One SDL audio device, kept open across its disappearances.
class SdlAudioStream {
 public:
  // `name` empty: the default device. Null with `error` set when it cannot
  // be opened now.
  static std::unique_ptr<SdlAudioStream> open(bool capture, const std::optional<std::string>& name,
                                              std::string& error);
  ~SdlAudioStream();

  SampleRing& ring() { return ring_; }
  // False from the moment the device went away until it is open again.
  bool present() const { return device_.load() != 0; }
  // Counts reopenings, so that a reader starts its buffering afresh.
  uint32_t generation() const { return generation_.load(); }
  const std::string& description() const { return description_; }

  // The device names SDL lists (capture or output).
  static std::vector<std::string> deviceNames(bool capture);

 private:
  SdlAudioStream(bool capture, std::optional<std::string> name);
  bool openDevice(std::string* error);
  void watch();
  static void callback(void* self, uint8_t* stream, int length);

  const bool capture_;
  const std::optional<std::string> name_;
  std::string description_;  // how messages name the device
  SampleRing ring_;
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
  static std::unique_ptr<DeviceSource> open(const std::optional<std::string>& name, std::string& error);
  void read(int16_t* out, size_t count) override;
  bool live() const override { return true; }


 private:
  explicit DeviceSource(std::unique_ptr<SdlAudioStream> stream) : stream_(std::move(stream)) {}
  std::unique_ptr<SdlAudioStream> stream_;
  DriftReader reader_;
  uint32_t generation_ = 0;
};

// An output device as the speaker.
class DeviceSink : public pc::AudioSink {
 public:
  static std::unique_ptr<DeviceSink> open(const std::optional<std::string>& name, std::string& error);
  void write(const int16_t* samples, size_t count) override;
  // Samples refused because the device fell more than a second behind.
  uint64_t dropped() const { return dropped_; }

 private:
  uint64_t dropped_ = 0;
  explicit DeviceSink(std::unique_ptr<SdlAudioStream> stream) : stream_(std::move(stream)) {}
  std::unique_ptr<SdlAudioStream> stream_;
};

}  // namespace host
