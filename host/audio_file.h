// Audio files as card inputs (libsndfile, libsamplerate) and a WAV file as
// the speaker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "pc/host_interfaces.h"

typedef struct sf_private_tag SNDFILE;
typedef struct SRC_STATE_tag SRC_STATE;

namespace host {

// A file played like a tape: each read takes the next samples, and nothing
// moves between reads. Streams: an hour-long file is never held whole.
class FileSource : public pc::AudioSource {
 public:
  // Null with `error` set when the file cannot be read as audio.
  static std::unique_ptr<FileSource> open(const std::string& path, AtEnd atEnd, std::string& error);
  ~FileSource() override;

  void read(int16_t* out, size_t count) override;
  bool ended() const override { return ended_; }
  // Also read by the progress line's thread.
  uint64_t samplesPlayed() const override { return played_.load(std::memory_order_relaxed); }
  uint64_t length() const override { return length_; }

 private:
  FileSource() = default;
  bool refill();  // false at the end of the file
  void rewind();

  SNDFILE* file_ = nullptr;
  SRC_STATE* resampler_ = nullptr;
  AtEnd atEnd_ = AtEnd::Quit;
  int rate_ = 0;
  int channels_ = 0;
  bool direct_ = false;     // 6144 Hz mono: samples as they stand
  bool inputDone_ = false;  // the resampler has been told the input ended
  bool finished_ = false;   // the end was reached and is not looped
  bool ended_ = false;
  std::atomic<uint64_t> played_{0};  // samples of the file delivered, loops included
  uint64_t length_ = 0;
  std::vector<float> frames_;  // interleaved frames read from the file
  std::vector<float> mono_;
  std::vector<float> converted_;
  std::vector<int16_t> pending_;
  size_t pendingPos_ = 0;
};

// The speaker as a 6144 Hz mono 16-bit WAV file.
class WavSink : public pc::AudioSink {
 public:
  static std::unique_ptr<WavSink> open(const std::string& path, std::string& error);
  ~WavSink() override;
  void write(const int16_t* samples, size_t count) override;

 private:
  WavSink() = default;
  SNDFILE* file_ = nullptr;
};

}  // namespace host
