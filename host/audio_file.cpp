/*
 * Delivers sound files as mono samples at the card's rate and writes the speaker's samples to a
 * WAV file. FileSource::read copies out of pending_ and calls refill whenever that runs out;
 * refill either reads 16-bit samples straight from the file or mixes a block to mono, resamples it
 * and rounds it. When refill has no more to give, read rewinds for a loop or fills the rest with
 * silence. FileSource::open picks the path once, and the resampler and its buffers exist only for
 * files that need converting.
 */
#include "host/audio_file.h"

#include <samplerate.h>
#include <sndfile.h>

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
  // From here the source owns the file, so a later failure just returns and the destructor closes
  // it.
  std::unique_ptr<FileSource> source(new FileSource());
  source->file_ = file;
  source->atEnd_ = atEnd;
  source->rate_ = info.samplerate;
  source->channels_ = info.channels;
  source->direct_ = info.samplerate == kCardRate && info.channels == 1;
  // For example, 441000 frames at 44100 Hz become 61440 samples, ten seconds at the card's rate. A
  // frame count of zero or SF_COUNT_MAX leaves the length at 0.
  if (info.frames > 0 && info.frames < SF_COUNT_MAX)
    source->length_ = static_cast<uint64_t>(
        std::llround(static_cast<double>(info.frames) * kCardRate / info.samplerate));
  if (!source->direct_) {
    int status = 0;
    // One channel is enough, because the channels are averaged before conversion.
    source->resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &status);
    if (!source->resampler_) {
      error = "cannot convert audio file '" + path + "': " + src_strerror(status);
      return nullptr;
    }
    source->frames_.resize(kFramesPerRead * static_cast<size_t>(info.channels));
    source->mono_.resize(kFramesPerRead);
    // At 44100 Hz a block of 4096 frames gives 4096 * 6144 / 44100 = 570 samples after truncation,
    // so the buffer holds 634. The extra 64 leave room for the lost fraction and for blocks that
    // give slightly more.
    source->converted_.resize(kFramesPerRead * kCardRate / static_cast<size_t>(info.samplerate) +
                              64);
  }
  return source;
}

FileSource::~FileSource() {
  if (resampler_) src_delete(resampler_);
  if (file_) sf_close(file_);
}

// The resampler is reset along with the file position, or it would stay in its ended state and
// blend the old tail into the new start. pending_ is left alone, since read rewinds only once it
// is used up.
void FileSource::rewind() {
  sf_seek(file_, 0, SEEK_SET);
  if (resampler_) src_reset(resampler_);
  inputDone_ = false;
}

// Replaces pending_ as a whole, so it may be called only when every pending sample has been taken.
bool FileSource::refill() {
  pending_.clear();
  pendingPos_ = 0;
  if (direct_) {
    // Read as 16-bit: a 16-bit file's samples come through bit for bit.
    pending_.resize(kFramesPerRead);
    sf_count_t n = sf_read_short(file_, pending_.data(), static_cast<sf_count_t>(kFramesPerRead));
    // An error's negative count becomes zero here, before the cast could turn it into a huge size.
    pending_.resize(static_cast<size_t>(std::max<sf_count_t>(n, 0)));
    return n > 0;
  }
  // Other files: mixed to mono, then converted, until the resampler has
  // given out everything it holds after the end.
  while (pending_.empty()) {
    // With no input and end_of_input set, the resampler gives out what its filter still holds. One
    // buffer is handed over per call, and a later refill comes back here until nothing is
    // generated.
    if (inputDone_) {
      SRC_DATA data{};
      data.data_in = mono_.data();
      data.input_frames = 0;
      data.data_out = converted_.data();
      data.output_frames = static_cast<long>(converted_.size());
      data.src_ratio = static_cast<double>(kCardRate) / rate_;
      data.end_of_input = 1;
      if (src_process(resampler_, &data) != 0 || data.output_frames_gen == 0) return false;
      for (long i = 0; i < data.output_frames_gen; ++i) pending_.push_back(toSample(converted_[i]));
      return true;
    }
    sf_count_t n = sf_readf_float(file_, frames_.data(), static_cast<sf_count_t>(kFramesPerRead));
    if (n <= 0) {
      inputDone_ = true;
      continue;
    }
    // Averaging keeps the mix within full scale: 1.0 and 0.5 give 0.75, where a plain sum would
    // give 1.5.
    for (sf_count_t f = 0; f < n; ++f) {
      float sum = 0;
      for (int c = 0; c < channels_; ++c) sum += frames_[static_cast<size_t>(f * channels_ + c)];
      mono_[static_cast<size_t>(f)] = sum / static_cast<float>(channels_);
    }
    SRC_DATA data{};
    data.data_in = mono_.data();
    data.input_frames = static_cast<long>(n);
    data.data_out = converted_.data();
    data.output_frames = static_cast<long>(converted_.size());
    data.src_ratio = static_cast<double>(kCardRate) / rate_;
    data.end_of_input = 0;
    if (src_process(resampler_, &data) != 0) return false;
    // The converter may keep some input for later; what it did not take is
    // given again, so nothing is skipped.
    if (data.input_frames_used < n) sf_seek(file_, data.input_frames_used - n, SEEK_CUR);
    for (long i = 0; i < data.output_frames_gen; ++i) pending_.push_back(toSample(converted_[i]));
  }
  return true;
}

// Fills all of out, across as many refills as it takes: with 4096 samples pending, a read of 5000
// copies 4096, refills and copies 904.
void FileSource::read(int16_t* out, size_t count) {
  size_t done = 0;
  bool rewound = false;
  while (done < count) {
    if (pendingPos_ < pending_.size()) {
      size_t n = std::min(count - done, pending_.size() - pendingPos_);
      std::memcpy(out + done, pending_.data() + pendingPos_, n * sizeof(int16_t));
      pendingPos_ += n;
      done += n;
      played_.fetch_add(n, std::memory_order_relaxed);
      // Any delivered sample allows another rewind, so a short file can loop several times in one
      // read: 250 samples from a file of 100 come as 100, 100 and 50.
      rewound = false;
      continue;
    }
    if (!finished_ && refill()) continue;
    if (atEnd_ == AtEnd::Loop && !rewound) {
      rewind();
      rewound = true;  // an empty file must not loop for ever
      continue;
    }
    // Past the end: silence; with --at-end=quit the machine is asked to quit.
    finished_ = true;
    // Set only when a read asks for more than the file has left; a read that takes exactly the
    // last sample does not set it.
    if (atEnd_ == AtEnd::Quit) ended_ = true;
    std::fill(out + done, out + count, int16_t{0});
    return;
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
