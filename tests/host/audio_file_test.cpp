// Audio files, tones and the WAV speaker as the card hears and plays them,
// and the ring between host threads and the machine.
#include "host/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "host/audio_host.h"
#include "host/audio_ring.h"
#include "tests/host/audio_capture.h"

namespace {

namespace fs = std::filesystem;

// Tests the host's side of the sound: sources made from files, tones and silence, the WAV sink,
// the sample ring and the drift reader. Most file tests write a WAV into a TempDir, open it again
// with openAudioSource and compare what read() gives at 6144 Hz with what went in; one lets the
// emulated card capture the file instead. The ring is tried between two threads and at its limit,
// and the drift tests simulate an hour on one thread. Tests declare the TempDir first, so its
// folder is removed only after the sources and sinks using it are gone.
struct TempDir {
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/ev_audio_XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return path + "/" + name; }
  std::string path;
};

void writeWav(const std::string& path, int rate, int channels,
              const std::vector<int16_t>& interleaved,
              int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // Leaves only this helper on failure; the calling test goes on and fails when it opens the file.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // Counts single samples, not frames, so the size of the interleaved data is right for any number
  // of channels.
  sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
  sf_close(f);
}

std::vector<int16_t> readAll(pc::AudioSource& source, size_t count) {
  std::vector<int16_t> out(count);
  // Odd chunk sizes: the tape must not care how it is read.
  for (size_t done = 0; done < count;) {
    // The sizes run 97, 194, 388, 176 and so on, between 97 and 396, with the last one cut to what
    // is left.
    size_t n = std::min<size_t>(count - done, 97 + done % 300);
    source.read(out.data() + done, n);
    done += n;
  }
  return out;
}

TEST(AudioFile, FastMachineCapturesAMinuteOfA6144HzFileSampleForSample) {
  TempDir dir;
  std::vector<int16_t> samples = rig::rampSamples(60 * 6144);
  writeWav(dir.file("minute.wav"), 6144, 1, samples);
  std::string error;
  pc::HostInterfaces host;
  host.inputs[0] = host::openAudioSource(dir.file("minute.wav"), host::AtEnd::Quit, error);
  ASSERT_TRUE(host.inputs[0]) << error;
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Fast;
  pc::Machine m(config, host);
  std::vector<int16_t> got;
  int halves = 0;
  capture::startBlockCapture(m, got, halves);
  // A half is 256 samples, so 24 of them make a second at 6144 Hz; 1440 halves are the file's
  // 368640 samples exactly.
  capture::waitForHalves(m, halves, 60 * 24);
  ASSERT_EQ(got.size(), samples.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()))
      << "the first block is the file's first 256";
  // Taking the last sample is not yet running past the end, so the quit must not have come.
  EXPECT_FALSE(m.quitRequested());
  // The tape has passed its end once the next block is taken.
  capture::waitForHalves(m, halves, 60 * 24 + 2);
  EXPECT_TRUE(m.quitRequested());
}

struct ConversionCase {
  int rate, channels;
};
// GoogleTest finds this by its name and uses it to describe the parameter, instead of dumping the
// bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.rate << " Hz x" << c.channels;
}

class AudioFileConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(AudioFileConversion, AnyRateAndChannelCountBecomes6144HzMono) {
  const auto [rate, channels] = GetParam();
  TempDir dir;
  // Two seconds of 500 Hz, the same on every channel but the last, which is
  // silent: the mono mix is the mean of the channels.
  std::vector<int16_t> frames(static_cast<size_t>(2 * rate * channels));
  for (int i = 0; i < 2 * rate; ++i)
    for (int c = 0; c < channels; ++c)
      frames[static_cast<size_t>(i * channels + c)] =
          c + 1 == channels && channels > 1
              ? 0
              : static_cast<int16_t>(20000 * std::sin(2 * std::numbers::pi * 500 * i / rate));
  writeWav(dir.file("in.wav"), rate, channels, frames);
  std::string error;
  auto source = host::openAudioSource(dir.file("in.wav"), host::AtEnd::Silence, error);
  ASSERT_TRUE(source) << error;
  std::vector<int16_t> got = readAll(*source, 3 * 6144);
  // One silent channel lowers the mean: 20000 becomes 10000 for two channels and about 13333 for
  // three, while mono keeps 20000.
  double amplitude = 20000.0 * (channels > 1 ? (channels - 1.0) / channels : 1.0);
  // Compare the middle second with the expected sine, any phase.
  double sc = 0, ss = 0, energy = 0;
  // The range is 6144 samples, 500 whole periods of the tone, so the products with sine and cosine
  // do not depend on where a period starts. It also keeps clear of the edges of the sound.
  for (int i = 6144 / 2; i < 6144 * 3 / 2; ++i) {
    double w = 2 * std::numbers::pi * 500 * i / 6144;
    sc += got[static_cast<size_t>(i)] * std::cos(w);
    ss += got[static_cast<size_t>(i)] * std::sin(w);
    energy += double(got[static_cast<size_t>(i)]) * got[static_cast<size_t>(i)];
  }
  // A sine of amplitude A gives a hypot of A * 6144 / 2, which this scales back to A.
  double measured = 2 * std::hypot(sc, ss) / 6144;
  EXPECT_NEAR(measured, amplitude, amplitude * 0.02);
  // The mean square of a pure sine is half its amplitude squared; hiss or distortion from the
  // conversion would raise the energy above that.
  EXPECT_NEAR(energy / 6144, measured * measured / 2, measured * measured * 0.02)
      << "nothing but the tone";
  // After the two seconds, silence.
  for (size_t i = 2 * 6144 + 200; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
  EXPECT_FALSE(source->ended()) << "at-end silence never ends the run";
}

// 6144 Hz x2 tries the mixing without a rate change and 8000 Hz x1 the rate change without mixing;
// the other two need both.
INSTANTIATE_TEST_SUITE_P(Files, AudioFileConversion,
                         ::testing::Values(ConversionCase{44100, 2}, ConversionCase{8000, 1},
                                           ConversionCase{48000, 3}, ConversionCase{6144, 2}));

// What a file sounds like at 6144 Hz: a tone or a linear sweep from `low` to
// `high` Hz, at 16000, as a function of time, for the file and the reference.
struct Signal {
  double low, high, seconds;
  double at(double t) const {
    const double phase = low * t + (high - low) * t * t / (2 * seconds);
    return 16000 * std::sin(2 * std::numbers::pi * phase);
  }
};

struct ReferenceCase {
  const char* name;
  int rate;
  Signal heard;
  double cancelled;  // Hz of a tone in antiphase on the two channels, 0: none
  double folded;     // Hz of a tone on both above 3072 Hz, 0: none
};
void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << c.name;
}

class AudioFileReference : public ::testing::TestWithParam<ReferenceCase> {};

// The converted samples against the signal itself, read a sample at a time
// and all in one read as soon as the file is open, which must wait for the
// decoder on its way: the same samples both ways, within a few steps of the
// reference up to 2.8 kHz. The other channel contents must vanish: the mix
// cancels one tone, the converter drops the one that would fold back below
// 3072 Hz.
TEST_P(AudioFileReference, ConvertedSamplesFollowTheSignal) {
  const ReferenceCase& c = GetParam();
  TempDir dir;
  const auto frames = static_cast<size_t>(c.heard.seconds * c.rate);
  std::vector<int16_t> stereo(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / c.rate;
    const double both = c.heard.at(t) + 8000 * std::sin(2 * std::numbers::pi * c.folded * t);
    const double apart = 8000 * std::sin(2 * std::numbers::pi * c.cancelled * t);
    stereo[2 * i] = static_cast<int16_t>(std::lround(both + apart));
    stereo[2 * i + 1] = static_cast<int16_t>(std::lround(both - apart));
  }
  writeWav(dir.file("in.wav"), c.rate, 2, stereo);
  const auto samples = static_cast<size_t>(c.heard.seconds * 6144);
  std::vector<std::vector<int16_t>> heard;
  for (size_t chunk : {size_t{1}, samples + 6144}) {
    std::string error;
    auto source = host::openAudioSource(dir.file("in.wav"), host::AtEnd::Quit, error);
    ASSERT_TRUE(source) << error;
    std::vector<int16_t>& got = heard.emplace_back(samples + 6144);
    for (size_t done = 0; done < got.size(); done += chunk)
      source->read(got.data() + done, std::min(chunk, got.size() - done));
    EXPECT_EQ(source->samplesPlayed(), samples);
    EXPECT_TRUE(source->ended());
  }
  EXPECT_EQ(heard[0], heard[1]) << "the tape does not depend on how it is read";
  // Away from the edges, where the file starts and stops abruptly.
  double worst = 0;
  for (size_t n = 600; n + 600 < samples; ++n)
    worst = std::max(worst, std::abs(heard[0][n] - c.heard.at(static_cast<double>(n) / 6144)));
  // Rounding to 16 bits in the file and at the card, and the passband's
  // ripple: 0.0014 dB at 2.8 kHz is 2.6 steps at 16000.
  EXPECT_LE(worst, 6.0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AudioFileReference,
    ::testing::Values(ReferenceCase{"sweep_44100", 44100, {100, 2800, 8}, 0, 0},
                      ReferenceCase{"sine_48000_mix", 48000, {1000, 1000, 8}, 1500, 0},
                      ReferenceCase{"sine_44100_fold", 44100, {2500, 2500, 8}, 0, 3300}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(AudioFile, AConvertedFileLoopsAsItPlaysOnce) {
  TempDir dir;
  std::vector<int16_t> frames(2 * 22050);
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<int16_t>(12000 * std::sin(0.05 * static_cast<double>(i / 2)));
  writeWav(dir.file("half.wav"), 44100, 2, frames);
  std::string error;
  auto once = host::openAudioSource(dir.file("half.wav"), host::AtEnd::Quit, error);
  ASSERT_TRUE(once) << error;
  std::vector<int16_t> pass = readAll(*once, 3072 + 100);
  const uint64_t length = once->samplesPlayed();
  ASSERT_GE(length, 3072u);
  pass.resize(length);
  auto loop = host::openAudioSource(dir.file("half.wav"), host::AtEnd::Loop, error);
  ASSERT_TRUE(loop) << error;
  std::vector<int16_t> got = readAll(*loop, 3 * length);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], pass[i % length]) << i;
  EXPECT_EQ(loop->samplesPlayed(), 3 * length);
  EXPECT_FALSE(loop->ended());
}

TEST(AudioFile, ASourceClosesWhileItsDecoderWaits) {
  TempDir dir;
  writeWav(dir.file("long.wav"), 44100, 2, std::vector<int16_t>(2 * 44100 * 20, 100));
  std::string error;
  for (size_t read : {0, 10, 40000}) {
    auto source = host::openAudioSource(dir.file("long.wav"), host::AtEnd::Loop, error);
    ASSERT_TRUE(source) << error;
    std::vector<int16_t> got(read);
    source->read(got.data(), read);
    EXPECT_EQ(source->samplesPlayed(), read);
    // Let the decoder fill the ring and wait on it; the source must still close.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(AudioFile, AtEndLoopStartsAgainAndQuitEnds) {
  TempDir dir;
  std::vector<int16_t> samples = rig::rampSamples(1000);
  writeWav(dir.file("short.wav"), 6144, 1, samples);
  std::string error;
  auto loop = host::openAudioSource(dir.file("short.wav"), host::AtEnd::Loop, error);
  ASSERT_TRUE(loop) << error;
  std::vector<int16_t> got = readAll(*loop, 2500);
  // 2500 samples are two and a half rounds, and sample 1000 must be the first one again, with no
  // gap at the joint.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], samples[i % 1000]) << i;
  EXPECT_FALSE(loop->ended());

  auto quit = host::openAudioSource(dir.file("short.wav"), host::AtEnd::Quit, error);
  // Reads exactly to the end. The source counts as ended only when more is asked for, and the ten
  // samples read next are silence.
  readAll(*quit, 1000);
  EXPECT_FALSE(quit->ended());
  std::vector<int16_t> after = readAll(*quit, 10);
  EXPECT_TRUE(quit->ended());
  EXPECT_EQ(after, std::vector<int16_t>(10, 0));
}

TEST(AudioFile, BadSourcesAreRefusedWithAReason) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(host::openAudioSource(dir.file("missing.wav"), host::AtEnd::Quit, error));
  EXPECT_NE(error.find("missing.wav"), std::string::npos);
  std::ofstream(dir.file("text.wav")) << "not audio";
  error.clear();
  EXPECT_FALSE(host::openAudioSource(dir.file("text.wav"), host::AtEnd::Quit, error));
  EXPECT_FALSE(error.empty());
  // No number, not a number, a negative one, and 4000 Hz, which lies above 3072, half the card's
  // rate.
  for (const char* tone : {"tone:", "tone:abc", "tone:-5", "tone:4000"}) {
    error.clear();
    EXPECT_FALSE(host::openAudioSource(tone, host::AtEnd::Quit, error)) << tone;
    EXPECT_FALSE(error.empty());
  }
  error.clear();
  EXPECT_FALSE(host::openAudioSink("out.mp3", error));
  EXPECT_FALSE(error.empty());
  error.clear();
  // "none" is a valid choice that also gives no sink, so a caller must look at the error text to
  // tell it from a refusal.
  EXPECT_FALSE(host::openAudioSink("none", error));
  EXPECT_TRUE(error.empty());
}

// "-" reads standard input: a pipe's header tells no length (the progress
// line then shows no total), it cannot loop, and FLAC needs a named file.
TEST(AudioFile, StandardInputIsAPipeWithoutLength) {
  TempDir dir;
  const std::vector<int16_t> second(6144, 1000);
  writeWav(dir.file("in.wav"), 6144, 1, second);
  writeWav(dir.file("in.flac"), 6144, 1, second, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const struct {
    const char* file;
    host::AtEnd atEnd;
    const char* refusal;  // empty: read to its end
  } cases[] = {
      {"in.wav", host::AtEnd::Quit, ""},
      {"in.wav", host::AtEnd::Loop, "cannot loop audio file standard input"},
      {"in.flac", host::AtEnd::Quit, "FLAC only as a named file"},
  };
  const int savedIn = ::dup(STDIN_FILENO);
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread feed([&] {
      std::ifstream in(dir.file(c.file), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(fds[1]);
    });
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    std::string error;
    auto source = host::FileSource::open("-", c.atEnd, error);
    if (*c.refusal) {
      EXPECT_FALSE(source) << c.file;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.file << ": " << error;
    } else {
      ASSERT_TRUE(source) << error;
      EXPECT_EQ(source->length(), 0u) << c.file << ": a pipe's length is not known";
      EXPECT_EQ(readAll(*source, 6144), second) << c.file;
      source.reset();
    }
    ::dup2(savedIn, STDIN_FILENO);  // ends the read side, so the feed ends too
    feed.join();
  }
  ::close(savedIn);
}

TEST(AudioFile, ToneAndSilence) {
  std::string error;
  auto tone = host::openAudioSource("tone:768", host::AtEnd::Quit, error);
  ASSERT_TRUE(tone) << error;
  std::vector<int16_t> got = readAll(*tone, 6144);
  // 768 Hz at 6144 Hz: a period of exactly 8 samples, peak 16384.
  for (size_t i = 8; i < got.size(); ++i) ASSERT_EQ(got[i], got[i - 8]) << i;
  // Steps of 45 degrees reach the crest itself, so the full peak appears among the samples.
  EXPECT_EQ(*std::max_element(got.begin(), got.end()), 16384);
  auto silence = host::openAudioSource("silence", host::AtEnd::Quit, error);
  EXPECT_EQ(readAll(*silence, 500), std::vector<int16_t>(500, 0));
}

TEST(AudioFile, WavSpeakerWritesWhatItIsGiven) {
  TempDir dir;
  std::string error;
  std::vector<int16_t> samples = rig::rampSamples(5000);
  {
    // The inner block destroys the sink, which finishes the file, before it is opened for reading.
    // The two writes must join without a seam.
    auto sink = host::openAudioSink(dir.file("out.wav"), error);
    ASSERT_TRUE(sink) << error;
    sink->write(samples.data(), 3000);
    sink->write(samples.data() + 3000, 2000);
  }
  auto back = host::openAudioSource(dir.file("out.wav"), host::AtEnd::Quit, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(readAll(*back, 5000), samples);
}

TEST(SampleRing, OneProducerAndOneConsumerLoseNothingAndKeepTheOrder) {
  host::SampleRing ring(256);
  constexpr int kTotal = 200000;
  std::thread producer([&] {
    int16_t chunk[37];
    for (int next = 0; next < kTotal;) {
      int n = std::min(37, kTotal - next);
      // The count goes past the 16-bit range and wraps; the consumer casts its own count the same
      // way, so the two still agree.
      for (int i = 0; i < n; ++i) chunk[i] = static_cast<int16_t>(next + i);
      size_t pushed = ring.push(chunk, static_cast<size_t>(n));
      // A nearly full ring may take only part of the chunk. Moving on by what was taken sends the
      // rest again in the next round.
      next += static_cast<int>(pushed);
      if (pushed == 0) std::this_thread::yield();
    }
  });
  int expected = 0;
  int16_t out[53];
  while (expected < kTotal) {
    size_t got = ring.pop(out, 53);
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], static_cast<int16_t>(expected++));
    if (got == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(ring.size(), 0u);
}

TEST(SampleRing, AFullRingRefusesTheRest) {
  host::SampleRing ring(100);  // rounded up to 128
  std::vector<int16_t> data(200, 7);
  EXPECT_EQ(ring.push(data.data(), 200), 128u);
  // Of the 200 samples 128 went in; dropping 28 makes room for exactly 28 more.
  EXPECT_EQ(ring.discard(28), 28u);
  EXPECT_EQ(ring.push(data.data(), 200), 28u);
}

}  // namespace

namespace {

// A device whose clock runs `ratio` times the machine's, delivering 512
// samples per callback, read by the card 256 samples per block for an hour.
struct DriftCase {
  double ratio;
};

void PrintTo(const DriftCase& c, std::ostream* os) {
  *os << "device at x" << c.ratio;
}

class DriftAbsorbed : public ::testing::TestWithParam<DriftCase> {};

TEST_P(DriftAbsorbed, AnHourNeitherLagsNorOverflows) {
  host::SampleRing ring(16384);
  host::DriftReader reader;
  const double ratio = GetParam().ratio;
  double produced = 0;
  uint64_t pushed = 0;
  int16_t chunk[512];
  int16_t block[256];
  size_t maxFill = 0;
  int16_t next = 1;
  int16_t previous = 0;
  uint64_t jumps = 0;
  // 86400 blocks of 256 samples, 24 a second.
  const uint64_t blocks = 3600ull * 6144 / 256;
  for (uint64_t b = 0; b < blocks; ++b) {
    // At x1.002 the device makes 256.512 samples per block. They reach the ring only in whole
    // callbacks of 512, so about every second block.
    produced += 256 * ratio;
    while (pushed + 512 <= produced) {
      // The samples count from 1 to 30000 and start over, so a sample dropped or repeated shows as
      // a step other than 1.
      for (int16_t& s : chunk) s = next = static_cast<int16_t>(next == 30000 ? 1 : next + 1);
      pushed += ring.push(chunk, 512) ? 512 : 0;
    }
    reader.read(ring, block, 256);
    maxFill = std::max(maxFill, ring.size());
    // The first 101 blocks are left out while the reader settles; they only keep the last sample,
    // so that the check starts from the right one.
    if (b > 100) {
      // Once running, the sound is continuous but for a single dropped or
      // repeated sample now and then.
      for (int16_t s : block) {
        int step = s - previous;
        if (step != 1 && !(previous == 30000 && s == 1)) ++jumps;
        previous = s;
      }
    } else {
      previous = block[255];
    }
  }
  EXPECT_LT(maxFill, 4 * host::DriftReader::kTargetFill + 1024) << "latency stays bounded";
  // An hour is 22118400 samples, so x1.002 drifts by about 44237 and up to about 50660 corrections
  // pass. At x1.0 only the fixed 2000 are allowed.
  const double drift = std::abs(ratio - 1) * 3600 * 6144;
  EXPECT_LT(static_cast<double>(reader.dropped() + reader.repeated()), drift * 1.1 + 2000);
  EXPECT_LT(static_cast<double>(jumps), drift * 1.1 + 2000);
}

INSTANTIATE_TEST_SUITE_P(Clocks, DriftAbsorbed,
                         ::testing::Values(DriftCase{1.0}, DriftCase{1.002}, DriftCase{0.998},
                                           DriftCase{1.0001}));

}  // namespace
