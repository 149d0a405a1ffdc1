#include "host/audio_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/audio_host.h"

namespace host {

namespace {

constexpr size_t kFramesPerRead = 4096;
// A full ring wakes the decoder once a quarter of it is free again.
constexpr size_t kRefill = 8192;

int16_t toSample(float value) {
  float scaled = std::nearbyint(value * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, AtEnd atEnd,
                                             std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = "cannot read audio file '" + path + "': " + sf_strerror(nullptr);
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    error = "cannot read audio file '" + path + "': no audio in it";
    return nullptr;
  }
  std::unique_ptr<FileSource> source(new FileSource());
  source->file_ = file;
  source->atEnd_ = atEnd;
  source->rate_ = info.samplerate;
  source->channels_ = info.channels;
  source->direct_ = info.samplerate == kCardRate && info.channels == 1;
  if (info.frames > 0 && info.frames < SF_COUNT_MAX)
    source->length_ = static_cast<uint64_t>(
        std::llround(static_cast<double>(info.frames) * kCardRate / info.samplerate));
  size_t outFrames = kFramesPerRead;
  if (info.samplerate != kCardRate) {
    // High quality (20 bits), linear phase: flat to 2.8 kHz and nothing above
    // 3072 Hz folded back, at a small part of the decoder's cost.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t failure = nullptr;
    source->converter_ =
        soxr_create(info.samplerate, kCardRate, 1, &failure, &io, &quality, nullptr);
    if (!source->converter_) {
      error = "cannot convert audio file '" + path + "': " + (failure ? failure : "?");
      return nullptr;
    }
    outFrames = kFramesPerRead * kCardRate / static_cast<size_t>(info.samplerate) + 64;
  }
  if (!source->direct_) {
    source->frames_.resize(kFramesPerRead * static_cast<size_t>(info.channels));
    source->mono_.resize(kFramesPerRead);
    source->converted_.resize(outFrames);
  }
  source->samples_.resize(std::max(outFrames, kFramesPerRead));
  source->decoder_ = std::thread(&FileSource::decode, source.get());
  return source;
}

FileSource::~FileSource() {
  if (decoder_.joinable()) {
    closing_.store(true);
    decoderWake_.fetch_add(1, std::memory_order_release);
    decoderWake_.notify_all();
    decoder_.join();
  }
  if (converter_) soxr_delete(converter_);
  if (file_) sf_close(file_);
}

void FileSource::decode() {
  // Each pass starts the converter afresh, as a tape played again would;
  // a file that gives nothing must not loop for ever.
  while (decodePass() && atEnd_ == AtEnd::Loop && !closing_.load()) {
    sf_seek(file_, 0, SEEK_SET);
    if (converter_) soxr_clear(converter_);
  }
  decoded_.store(true, std::memory_order_release);
  readerWake_.fetch_add(1, std::memory_order_release);
  readerWake_.notify_all();
}

bool FileSource::decodePass() {
  bool gave = false;
  const auto frames = static_cast<sf_count_t>(kFramesPerRead);
  while (!closing_.load(std::memory_order_relaxed)) {
    if (direct_) {
      // Read as 16-bit: a 16-bit file's samples come through bit for bit.
      const sf_count_t n = sf_read_short(file_, samples_.data(), frames);
      if (n <= 0) return gave;
      gave = true;
      if (!put(samples_.data(), static_cast<size_t>(n))) return gave;
      continue;
    }
    // Mixed to mono first: the converter then has one channel to filter.
    const sf_count_t n = sf_readf_float(file_, frames_.data(), frames);
    if (n <= 0) break;
    const size_t count = static_cast<size_t>(n);
    const auto channels = static_cast<size_t>(channels_);
    for (size_t f = 0; f < count; ++f) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += frames_[f * channels + c];
      mono_[f] = sum / static_cast<float>(channels_);
    }
    if (!converter_) {
      for (size_t f = 0; f < count; ++f) samples_[f] = toSample(mono_[f]);
      gave = true;
      if (!put(samples_.data(), count)) return gave;
    } else if (!convert(mono_.data(), count, gave)) {
      return gave;
    }
  }
  // What the converter still holds after the end.
  if (converter_) convert(nullptr, 0, gave);
  return gave;
}

bool FileSource::convert(const float* in, size_t count, bool& gave) {
  size_t taken = 0;
  for (;;) {
    size_t used = 0, made = 0;
    if (soxr_process(converter_, in ? in + taken : nullptr, count - taken, in ? &used : nullptr,
                     converted_.data(), converted_.size(), &made))
      return false;
    taken += used;
    for (size_t i = 0; i < made; ++i) samples_[i] = toSample(converted_[i]);
    if (made) {
      gave = true;
      if (!put(samples_.data(), made)) return false;
    }
    // Input: until all of it is taken. The end: until nothing more comes.
    if (in ? taken == count : made == 0) return true;
  }
}

// Each side publishes what it waits for, then looks at the ring; the other
// moves samples, then looks at what is waited for. The fences between make at
// least one of the two see the other, so no wake-up is lost.
bool FileSource::put(const int16_t* samples, size_t count) {
  while (count > 0) {
    const size_t n = ring_.push(samples, count);
    samples += n;
    count -= n;
    if (n > 0) wakeReader();
    if (count == 0) break;
    const uint32_t seen = decoderWake_.load(std::memory_order_acquire);
    decoderWaits_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (closing_.load()) return false;
    if (ring_.capacity() - ring_.size() < kRefill)
      decoderWake_.wait(seen, std::memory_order_acquire);
    decoderWaits_.store(false, std::memory_order_relaxed);
  }
  return !closing_.load(std::memory_order_relaxed);
}

void FileSource::wakeReader() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const size_t needs = readerNeeds_.load(std::memory_order_relaxed);
  if (needs == 0 || ring_.size() < needs) return;
  readerNeeds_.store(0, std::memory_order_relaxed);
  readerWake_.fetch_add(1, std::memory_order_release);
  readerWake_.notify_one();
}

void FileSource::wakeDecoder() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!decoderWaits_.load(std::memory_order_relaxed)) return;
  if (ring_.capacity() - ring_.size() < kRefill) return;
  decoderWaits_.store(false, std::memory_order_relaxed);
  decoderWake_.fetch_add(1, std::memory_order_release);
  decoderWake_.notify_one();
}

void FileSource::read(int16_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    // Read before the ring: once it is set, the ring holds all there is.
    const bool decoded = decoded_.load(std::memory_order_acquire);
    const size_t n = ring_.pop(out + done, count - done);
    if (n > 0) {
      done += n;
      played_.fetch_add(n, std::memory_order_relaxed);
      wakeDecoder();
      continue;
    }
    if (decoded) {
      // Past the end: silence; with --at-end=quit the machine is asked to quit.
      if (atEnd_ == AtEnd::Quit) ended_ = true;
      std::fill(out + done, out + count, int16_t{0});
      return;
    }
    // Never silence in place of samples still to come: the machine waits.
    const uint32_t seen = readerWake_.load(std::memory_order_acquire);
    const size_t needs = std::min(count - done, ring_.capacity() / 2);
    readerNeeds_.store(needs, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (ring_.size() < needs && !decoded_.load(std::memory_order_acquire))
      readerWake_.wait(seen, std::memory_order_acquire);
    readerNeeds_.store(0, std::memory_order_relaxed);
  }
}

std::unique_ptr<WavSink> WavSink::open(const std::string& path, std::string& error) {
  SF_INFO info{};
  info.samplerate = kCardRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot write '" + path + "': " + sf_strerror(nullptr);
    return nullptr;
  }
  std::unique_ptr<WavSink> sink(new WavSink());
  sink->file_ = file;
  return sink;
}

WavSink::~WavSink() {
  if (file_) sf_close(file_);
}

void WavSink::write(const int16_t* samples, size_t count) {
  sf_write_short(file_, samples, static_cast<sf_count_t>(count));
}

}  // namespace host
