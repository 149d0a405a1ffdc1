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

// The float 1.0 scales to 32768, one more than 16 bits hold, so it is clamped to 32767; -1.0 fits
// exactly as -32768. The sinc filter can also overshoot full scale, and without the clamp such
// peaks would not fit the cast.
int16_t toSample(float value) {
  float scaled = std::nearbyint(value * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, AtEnd atEnd,
                                             std::string& error) {
  // libsndfile reads "-" as standard input.
  const std::string named = path == "-" ? std::string("standard input") : "'" + path + "'";
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = "cannot read audio file " + named + ": " + sf_strerror(nullptr);
    if (path == "-") error += " (a pipe gives WAV, AU or OGG, but FLAC only as a named file)";
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    error = "cannot read audio file " + named + ": no audio in it";
    return nullptr;
  }
  if (!info.seekable && atEnd == AtEnd::Loop) {
    sf_close(file);
    error = "cannot loop audio file " + named + ": a pipe cannot be played again";
    return nullptr;
  }
  std::unique_ptr<FileSource> source(new FileSource());
  source->file_ = file;
  source->atEnd_ = atEnd;
  source->rate_ = info.samplerate;
  source->channels_ = info.channels;
  source->direct_ = info.samplerate == kCardRate && info.channels == 1;
  // A pipe's header cannot know how much follows: its count is no length.
  if (info.seekable && info.frames > 0 && info.frames < SF_COUNT_MAX)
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
  FileSource* s = source.get();
  if (s->converter_) {
    for (Block& block : s->blocks_) block.mono.resize(kFramesPerRead);
    s->converterThread_ = std::thread(&FileSource::convertBlocks, s);
    s->decoder_ = std::thread(&FileSource::decodeBlocks, s);
  } else {
    s->decoder_ = std::thread(&FileSource::decodeDirect, s);
  }
  return source;
}

FileSource::~FileSource() {
  closing_.store(true);
  for (std::atomic<uint32_t>* wake : {&producerWake_, &blockWake_, &slotWake_}) {
    wake->fetch_add(1, std::memory_order_release);
    wake->notify_all();
  }
  if (decoder_.joinable()) decoder_.join();
  if (converterThread_.joinable()) converterThread_.join();
  if (converter_) soxr_delete(converter_);
  if (file_) sf_close(file_);
}

void FileSource::finish() {
  decoded_.store(true, std::memory_order_release);
  readerWake_.fetch_add(1, std::memory_order_release);
  readerWake_.notify_all();
}

size_t FileSource::readMono(float* mono) {
  const sf_count_t n =
      sf_readf_float(file_, frames_.data(), static_cast<sf_count_t>(kFramesPerRead));
  if (n <= 0) return 0;
  const auto count = static_cast<size_t>(n);
  const auto channels = static_cast<size_t>(channels_);
  if (channels == 2) {
    // The common case, in a loop the compiler vectorises; halving is exact,
    // so it gives what the general mean gives.
    for (size_t f = 0; f < count; ++f) mono[f] = (frames_[2 * f] + frames_[2 * f + 1]) * 0.5f;
  } else {
    for (size_t f = 0; f < count; ++f) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += frames_[f * channels + c];
      mono[f] = sum / static_cast<float>(channels_);
    }
  }
  return count;
}

void FileSource::decodeDirect() {
  // A file that gives nothing must not loop for ever.
  while (decodePass() && atEnd_ == AtEnd::Loop && !closing_.load()) sf_seek(file_, 0, SEEK_SET);
  finish();
}

bool FileSource::decodePass() {
  bool gave = false;
  while (!closing_.load(std::memory_order_relaxed)) {
    size_t count = 0;
    if (direct_) {
      // Read as 16-bit: a 16-bit file's samples come through bit for bit.
      const sf_count_t n =
          sf_read_short(file_, samples_.data(), static_cast<sf_count_t>(kFramesPerRead));
      count = static_cast<size_t>(std::max<sf_count_t>(n, 0));
    } else {
      count = readMono(mono_.data());
      for (size_t f = 0; f < count; ++f) samples_[f] = toSample(mono_[f]);
    }
    if (count == 0) break;
    gave = true;
    if (!put(samples_.data(), count)) break;
  }
  return gave;
}

void FileSource::decodeBlocks() {
  for (;;) {
    bool any = false;
    for (;;) {
      Block* block = freeBlock();
      if (!block) return;
      block->count = readMono(block->mono.data());
      block->passEnd = block->count == 0;
      // Each side wakes the other at half a queue, not at every block.
      const size_t filled = blocksFilled_.fetch_add(1, std::memory_order_release) + 1;
      if (block->passEnd || filled - blocksTaken_.load(std::memory_order_acquire) >= kBlocks / 2) {
        blockWake_.fetch_add(1, std::memory_order_release);
        blockWake_.notify_one();
      }
      if (block->passEnd) break;
      any = true;
    }
    // The converter ends at a pass that gave it nothing; this thread with it.
    if (atEnd_ != AtEnd::Loop || !any) return;
    sf_seek(file_, 0, SEEK_SET);
  }
}

void FileSource::convertBlocks() {
  bool gave = false;  // samples out of this pass
  while (Block* block = filledBlock()) {
    const bool passEnd = block->passEnd;
    const bool ok = passEnd || convert(block->mono.data(), block->count, gave);
    const size_t taken = blocksTaken_.fetch_add(1, std::memory_order_release) + 1;
    if (blocksFilled_.load(std::memory_order_acquire) - taken <= kBlocks / 2) {
      slotWake_.fetch_add(1, std::memory_order_release);
      slotWake_.notify_one();
    }
    if (!ok) break;
    if (!passEnd) continue;
    // What the converter still holds after the end, then afresh, as a tape
    // played again would be; a file that gives nothing must not loop for ever.
    if (!convert(nullptr, 0, gave) || atEnd_ != AtEnd::Loop || !gave) break;
    soxr_clear(converter_);
    gave = false;
  }
  converterDone_.store(true);
  slotWake_.fetch_add(1, std::memory_order_release);
  slotWake_.notify_one();
  finish();
}

FileSource::Block* FileSource::freeBlock() {
  for (;;) {
    const uint32_t seen = slotWake_.load(std::memory_order_acquire);
    if (closing_.load() || converterDone_.load()) return nullptr;
    const size_t filled = blocksFilled_.load(std::memory_order_relaxed);
    if (filled - blocksTaken_.load(std::memory_order_acquire) < kBlocks)
      return &blocks_[filled % kBlocks];
    slotWake_.wait(seen, std::memory_order_acquire);
  }
}

FileSource::Block* FileSource::filledBlock() {
  for (;;) {
    const uint32_t seen = blockWake_.load(std::memory_order_acquire);
    if (closing_.load()) return nullptr;
    const size_t taken = blocksTaken_.load(std::memory_order_relaxed);
    if (blocksFilled_.load(std::memory_order_acquire) != taken) return &blocks_[taken % kBlocks];
    blockWake_.wait(seen, std::memory_order_acquire);
  }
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

bool FileSource::put(const int16_t* samples, size_t count) {
  while (count > 0) {
    const size_t n = ring_.push(samples, count);
    samples += n;
    count -= n;
    if (n > 0) wakeReader();
    if (count == 0) break;
    const uint32_t seen = producerWake_.load(std::memory_order_acquire);
    producerWaits_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (closing_.load()) return false;
    if (ring_.capacity() - ring_.size() < refill())
      producerWake_.wait(seen, std::memory_order_acquire);
    producerWaits_.store(false, std::memory_order_relaxed);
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

void FileSource::wakeProducer() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!producerWaits_.load(std::memory_order_relaxed)) return;
  if (ring_.capacity() - ring_.size() < refill()) return;
  producerWaits_.store(false, std::memory_order_relaxed);
  producerWake_.fetch_add(1, std::memory_order_release);
  producerWake_.notify_one();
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
      wakeProducer();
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
    // Woken only once a good stretch is there: a wake-up may cost a time
    // slice on a busy host.
    const size_t needs = refill();
    readerNeeds_.store(needs, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (ring_.size() < needs && !decoded_.load(std::memory_order_acquire))
      readerWake_.wait(seen, std::memory_order_acquire);
    readerNeeds_.store(0, std::memory_order_relaxed);
  }
}

std::unique_ptr<WavSink> WavSink::open(const std::string& path, std::string& error) {
  // libsndfile takes the rate, channels and format from this structure when writing, so they must
  // be set before sf_open.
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

// Closing also completes the sizes in the WAV header.
WavSink::~WavSink() {
  if (file_) sf_close(file_);
}

void WavSink::write(const int16_t* samples, size_t count) {
  sf_write_short(file_, samples, static_cast<sf_count_t>(count));
}

}  // namespace host
