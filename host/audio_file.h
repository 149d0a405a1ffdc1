// Audio files as card inputs (libsndfile, libsoxr) and a WAV file as the
// speaker.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_ring.h"
#include "host/options.h"
#include "pc/host_interfaces.h"

typedef struct sf_private_tag SNDFILE;
typedef struct soxr* soxr_t;

namespace host {

// A file played like a tape: each read takes the next samples, and nothing
// moves between reads. Streams: an hour-long file is never held whole.
// Threads of its own decode, mix and convert up to 21 s ahead of the reads;
// a read that finds too little waits for them, so the card hears the same
// samples however the two sides keep pace.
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
  // Mono frames on their way from the decoder's thread to the converter's.
  struct Block {
    std::vector<float> mono;
    size_t count = 0;
    bool passEnd = false;  // the file's end: flush, and start afresh if it loops
  };
  static constexpr size_t kBlocks = 8;

  FileSource() = default;
  // At 6144 Hz the decoder's thread does all; at other rates a second
  // thread converts, so that decoding and conversion overlap too.
  void decodeDirect();
  bool decodePass();  // false when the pass gave no sample
  void decodeBlocks();
  void convertBlocks();
  size_t readMono(float* mono);  // the next frames, mixed; 0 at the end
  // Converts `count` mono frames, or with null `in` flushes the converter.
  bool convert(const float* in, size_t count, bool& gave);
  Block* freeBlock();    // null once the converter takes no more
  Block* filledBlock();  // null once the source is closing
  // Waits for room as the reads make it; false once the source is closing.
  bool put(const int16_t* samples, size_t count);
  // A full ring wakes the thread that fills it once a quarter of it is free
  // again, an empty one the reads once a quarter of it is there.
  size_t refill() const { return ring_.capacity() / 4; }
  void wakeReader();    // after a push
  void wakeProducer();  // after a pop
  void finish();        // no more samples will come

  SNDFILE* file_ = nullptr;
  soxr_t converter_ = nullptr;  // null when the file is at 6144 Hz already
  AtEnd atEnd_ = AtEnd::Quit;
  int rate_ = 0;
  int channels_ = 0;
  bool direct_ = false;  // 6144 Hz mono: samples as they stand
  bool ended_ = false;
  std::atomic<uint64_t> played_{0};  // samples of the file delivered, loops included
  uint64_t length_ = 0;
  // The threads' buffers.
  std::vector<float> frames_;  // interleaved frames read from the file
  std::vector<float> mono_;
  std::vector<float> converted_;
  std::vector<int16_t> samples_;
  // Between the decoder and the converter. Each side sleeps on its own
  // counter; the other bumps it once half the queue is ready.
  std::array<Block, kBlocks> blocks_;
  std::atomic<size_t> blocksFilled_{0};
  std::atomic<size_t> blocksTaken_{0};
  std::atomic<uint32_t> blockWake_{0};  // the converter sleeps on it
  std::atomic<uint32_t> slotWake_{0};   // the decoder sleeps on it
  std::atomic<bool> converterDone_{false};
  // Between the thread that puts samples in and the reads. A side that must
  // wait says what it waits for and sleeps on its counter; the other bumps
  // the counter once that is there, so neither wakes for every block.
  // 21 s at 6144 Hz: in fast time a few seconds of sound pass in less than
  // a busy host's time slice, which the decoder's thread may have to wait.
  SampleRing ring_{131072};
  std::atomic<uint32_t> readerWake_{0};
  std::atomic<uint32_t> producerWake_{0};
  std::atomic<size_t> readerNeeds_{0};  // samples a waiting read wants; 0: none waits
  std::atomic<bool> producerWaits_{false};
  std::atomic<bool> decoded_{false};  // no more samples will come into the ring
  std::atomic<bool> closing_{false};
  std::thread decoder_;
  std::thread converterThread_;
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
