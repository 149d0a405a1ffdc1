// The live path against a real sound server: a PulseAudio server of the
// test's own with a null sink, a known recording played into it, and the
// card capturing the sink's monitor through the SDL2 capture device in real
// time. The captured sound must be the recording.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "host/audio_device.h"
#include "host/audio_host.h"
#include "host/session.h"
#include "tests/host/audio_capture.h"
#include "tests/host/on_path.h"

namespace {

namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    FILE* out = std::fopen(log.c_str(), "w");
    if (out) {
      ::dup2(::fileno(out), 1);
      ::dup2(::fileno(out), 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// A PulseAudio server in a scratch folder, stopped by its own process id.
class PulseServer {
 public:
  // `captureSource`: a source SDL lists (the null sink's monitor under a
  // name of its own); without it the host has only a monitor, which SDL
  // does not list.
  // `devices` false: a server with no sink and no source at all.
  explicit PulseServer(bool captureSource = true, bool devices = true) {
    char pattern[] = "/tmp/ev_pulse_XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fs::create_directories(dir_ + "/runtime");
    socket_ = dir_ + "/native";
    // Everything the server and its clients look for stays in the folder;
    // the variables are put back afterwards for the other tests.
    setVariable("HOME", dir_);
    setVariable("PULSE_RUNTIME_PATH", dir_ + "/runtime");
    setVariable("XDG_RUNTIME_DIR", dir_ + "/runtime");
    setVariable("PULSE_SERVER", "unix:" + socket_);
    setVariable("SDL_AUDIODRIVER", "pulseaudio");
    // As root the server warns and runs; --disallow-exit keeps a client
    // from stopping it, and it never exits for idling.
    std::vector<std::string> args = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--disallow-exit",
        "--disable-shm=yes",
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    if (devices) args.insert(args.end(), {"-L", "module-null-sink sink_name=evnull"});
    // SDL lists no monitor sources, so the monitor is offered as an
    // ordinary source of its own name.
    if (devices && captureSource)
      args.insert(args.end(), {"-L",
                               "module-remap-source master=evnull.monitor source_name=evmonitor "
                               "source_properties=device.description=EchovaneMonitor"});
    pid_ = spawn(args, dir_ + "/server.log");
  }
  ~PulseServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  bool waitUntilReady() {
    for (int i = 0; i < 100; ++i) {
      if (fs::exists(socket_)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string log() const {
    std::ifstream in(dir_ + "/server.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  const std::string& dir() const { return dir_; }

 private:
  void setVariable(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string dir_, socket_;
  pid_t pid_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Three seconds of noise below 2 kHz (so that 6144 Hz keeps all of it) at
// 44.1 kHz stereo, as a recording would come.
void writeRecording(const std::string& path) {
  std::mt19937 random(12345);
  std::normal_distribution<double> noise(0, 6000);
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  double a = 0, b = 0;
  std::vector<int16_t> frames;
  for (int i = 0; i < 3 * 44100; ++i) {
    a += 0.2 * (noise(random) - a);  // two one-pole low-passes, about 1.5 kHz
    b += 0.2 * (a - b);
    auto s = static_cast<int16_t>(std::clamp(b * 3, -32000.0, 32000.0));
    frames.push_back(s);
    frames.push_back(s);
  }
  sf_writef_short(f, frames.data(), 3 * 44100);
  sf_close(f);
}

// The best normalised correlation of `reference` against any stretch of `signal`.
double bestCorrelation(const std::vector<int16_t>& reference, const std::vector<int16_t>& signal) {
  const size_t n = reference.size();
  double refEnergy = 0;
  for (int16_t r : reference) refEnergy += double(r) * r;
  double best = 0;
  for (size_t lag = 0; lag + n <= signal.size(); ++lag) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
      double s = signal[lag + i];
      dot += reference[i] * s;
      energy += s * s;
    }
    if (energy > 0) best = std::max(best, dot / std::sqrt(refEnergy * energy));
  }
  return best;
}

TEST(AudioLive, CardCapturesANullSinkMonitorThroughSdl) {
  if (!onPath("pulseaudio") || !onPath("paplay"))
    GTEST_SKIP() << "pulseaudio and paplay are not installed";
  PulseServer server;
  if (!server.waitUntilReady())
    GTEST_SKIP() << "the PulseAudio server did not start: " << server.log();
  std::string recording = server.dir() + "/recording.wav";
  writeRecording(recording);

  // The null sink's monitor, by the name SDL gives it.
  std::string error;
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  std::vector<std::string> names = host::SdlAudioStream::deviceNames(true);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  const std::string monitor = "EchovaneMonitor";
  ASSERT_NE(std::find(names.begin(), names.end(), monitor), names.end())
      << names.size() << " capture devices; server log: " << server.log();

  pc::HostInterfaces host;
  host.inputs[0] = host::openAudioSource("device:" + monitor, host::AtEnd::Quit, error);
  ASSERT_TRUE(host.inputs[0]) << error;
  ASSERT_TRUE(host.inputs[0]->live());
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::RealTime;
  pc::Machine m(config, host);
  std::vector<int16_t> captured;
  int halves = 0;
  capture::startBlockCapture(m, captured, halves);
  capture::waitForHalves(m, halves, 6);  // the device is running
  pid_t player = spawn({"paplay", "--device=evnull", recording}, server.dir() + "/paplay.log");
  auto start = std::chrono::steady_clock::now();
  capture::waitForHalves(m, halves, 6 + 24 * 6);
  double hostSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = 0;
  ::waitpid(player, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "paplay failed";

  // The machine's 6144 Hz followed the host's clock.
  EXPECT_NEAR(hostSeconds, 6.0, 0.5);
  auto reference = host::openAudioSource(recording, host::AtEnd::Silence, error);
  ASSERT_TRUE(reference) << error;
  std::vector<int16_t> expected(3 * 6144);
  reference->read(expected.data(), expected.size());
  // The middle two seconds of the recording, somewhere in the capture.
  std::vector<int16_t> middle(expected.begin() + 6144 / 2, expected.begin() + 6144 / 2 + 2 * 6144);
  double correlation = bestCorrelation(middle, captured);
  RecordProperty("correlation", std::to_string(correlation));
  std::printf("correlation of the capture with the recording: %.4f\n", correlation);
  EXPECT_GT(correlation, 0.9);
}

// Runs pactl against the test's server and returns its first line of output.
std::string pactl(const std::string& args) {
  std::string out;
  if (FILE* p = ::popen(("pactl " + args + " 2>&1").c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, p)) out = line;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Mean square of the last `count` captured samples.
double recentPower(const std::vector<int16_t>& captured, size_t count) {
  double sum = 0;
  for (size_t i = captured.size() - count; i < captured.size(); ++i)
    sum += double(captured[i]) * captured[i];
  return sum / static_cast<double>(count);
}

TEST(AudioLive, ADeviceThatGoesAwayIsSilenceAndIsOpenedAgainWhenItReturns) {
  if (!onPath("pulseaudio") || !onPath("paplay") || !onPath("pactl"))
    GTEST_SKIP() << "pulseaudio, paplay and pactl are not installed";
  PulseServer server;
  if (!server.waitUntilReady())
    GTEST_SKIP() << "the PulseAudio server did not start: " << server.log();
  const std::string module =
      "load-module module-remap-source master=evnull.monitor source_name=evgone "
      "source_properties=device.description=EchovaneGone";
  std::string index = pactl(module);
  ASSERT_FALSE(index.empty());
  ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(index[0]))) << index;

  // Twelve seconds of a 500 Hz tone into the sink.
  std::string tone = server.dir() + "/tone.wav";
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(tone.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> s(12 * 44100);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 500 * i / 44100));
    sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(f);
  }

  std::string error;
  pc::HostInterfaces host;
  host.inputs[0] = host::openAudioSource("device:EchovaneGone", host::AtEnd::Quit, error);
  ASSERT_TRUE(host.inputs[0]) << error;
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::RealTime;
  pc::Machine m(config, host);
  std::vector<int16_t> captured;
  int halves = 0;
  capture::startBlockCapture(m, captured, halves);
  pid_t player = spawn({"paplay", "--device=evnull", tone}, server.dir() + "/paplay.log");
  capture::waitForHalves(m, halves, 24 * 2);
  EXPECT_GT(recentPower(captured, 3072), 1e6) << "the tone arrives";

  testing::internal::CaptureStderr();
  pactl("unload-module " + index);
  capture::waitForHalves(m, halves, 24 * 4);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(recentPower(captured, 3072), 0.0) << "silence while it is gone";
  EXPECT_NE(said.find("EchovaneGone"), std::string::npos) << said;
  EXPECT_EQ(said.find("EchovaneGone"), said.rfind("EchovaneGone")) << "one message: " << said;

  ASSERT_FALSE(pactl(module).empty());
  capture::waitForHalves(m, halves, 24 * 8);
  EXPECT_GT(recentPower(captured, 3072), 1e6) << "heard again once it is back";
  EXPECT_EQ(halves, 24 * 8) << "the run went on throughout";

  ::kill(player, SIGTERM);
  ::waitpid(player, nullptr, 0);
}

// How many recording streams the test's server has.
int sourceOutputs() {
  int lines = 0;
  if (FILE* p = ::popen("pactl list short source-outputs 2>/dev/null", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) ++lines;
    ::pclose(p);
  }
  return lines;
}

// Two inputs bound to one capture device: the server sees one recording
// stream more, and each input, read at the card's rate, hears the recording.
TEST(AudioLive, InputsOnOneDeviceShareOneRecordingStream) {
  if (!onPath("pulseaudio") || !onPath("paplay") || !onPath("pactl"))
    GTEST_SKIP() << "pulseaudio, paplay and pactl are not installed";
  PulseServer server;
  if (!server.waitUntilReady())
    GTEST_SKIP() << "the PulseAudio server did not start: " << server.log();
  std::string recording = server.dir() + "/recording.wav";
  writeRecording(recording);

  const int before = sourceOutputs();
  std::string error;
  auto sources = host::openAudioSources(
      {"device:EchovaneMonitor", "silence", "device:EchovaneMonitor"}, host::AtEnd::Quit, error);
  ASSERT_EQ(sources.size(), 3u) << error << "; server log: " << server.log();
  auto* line = dynamic_cast<host::DeviceSource*>(sources[0].get());
  auto* mic = dynamic_cast<host::DeviceSource*>(sources[2].get());
  ASSERT_TRUE(line && mic);
  EXPECT_EQ(&line->stream(), &mic->stream());
  EXPECT_FALSE(sources[1]->live());
  EXPECT_EQ(sourceOutputs() - before, 1);

  // Both read as the card would, the samples due by the host's clock.
  std::vector<int16_t> lineHeard, micHeard;
  pid_t player = spawn({"paplay", "--device=evnull", recording}, server.dir() + "/paplay.log");
  const auto start = std::chrono::steady_clock::now();
  size_t taken = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto due = static_cast<size_t>(elapsed * host::kCardRate);
    if (due > taken) {
      lineHeard.resize(due);
      micHeard.resize(due);
      line->read(lineHeard.data() + taken, due - taken);
      mic->read(micHeard.data() + taken, due - taken);
      taken = due;
    }
    if (elapsed > 4.5) break;
  }
  int status = 0;
  ::waitpid(player, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "paplay failed";

  auto reference = host::openAudioSource(recording, host::AtEnd::Silence, error);
  ASSERT_TRUE(reference) << error;
  std::vector<int16_t> expected(3 * 6144);
  reference->read(expected.data(), expected.size());
  std::vector<int16_t> middle(expected.begin() + 6144 / 2, expected.begin() + 6144 / 2 + 2 * 6144);
  const double lineCorrelation = bestCorrelation(middle, lineHeard);
  const double micCorrelation = bestCorrelation(middle, micHeard);
  std::printf("correlation of the two readers with the recording: %.4f %.4f\n", lineCorrelation,
              micCorrelation);
  EXPECT_GT(lineCorrelation, 0.9);
  EXPECT_GT(micCorrelation, 0.9);
}

TEST(AudioLive, CardPlaybackReachesTheOutputDeviceThroughSdl) {
  if (!onPath("pulseaudio") || !onPath("parec"))
    GTEST_SKIP() << "pulseaudio and parec are not installed";
  PulseServer server;
  if (!server.waitUntilReady())
    GTEST_SKIP() << "the PulseAudio server did not start: " << server.log();
  std::string recording = server.dir() + "/recording.wav";
  writeRecording(recording);
  std::string error;
  auto reference = host::openAudioSource(recording, host::AtEnd::Silence, error);
  ASSERT_TRUE(reference) << error;
  std::vector<int16_t> sound(3 * 6144);
  reference->read(sound.data(), sound.size());

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  std::vector<std::string> outputs = host::SdlAudioStream::deviceNames(false);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  ASSERT_NE(std::find(outputs.begin(), outputs.end(), "Null Output"), outputs.end())
      << server.log();

  pc::HostInterfaces host;
  host.speaker = host::openAudioSink("device:Null Output", error);
  ASSERT_TRUE(host.speaker) << error;
  auto* sink = static_cast<host::DeviceSink*>(host.speaker.get());
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::RealTime;
  pc::Machine m(config, host);
  rig::applyMixer(m, 0x220, 0x18, 22);
  // The program's pattern playing: 16-bit single cycle from memory.
  uint32_t buffer = m.allocate(static_cast<uint32_t>(sound.size() * 2), 0x10000);
  std::memcpy(m.memory(buffer), sound.data(), sound.size() * 2);
  bool done = false;
  m.setVector(0x0D, m.codeAddress([&] {
    rig::acknowledgeCard(m, 0x220);
    rig::endOfInterrupt(m, 5);
    done = true;
  }));
  std::string raw = server.dir() + "/monitor.raw";
  pid_t recorder = spawn({"parec", "--device=evnull.monitor", "--rate=6144", "--channels=1",
                          "--format=s16le", "--raw", raw},
                         server.dir() + "/parec.log");
  // A null sink asks its first client for more only after its first long
  // block (about 1.7 s here): let the output settle before the card plays.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  rig::programDma(m, 5, buffer, static_cast<uint32_t>(sound.size() * 2), 0x48);
  for (uint8_t b : {0x41, 0x18, 0x00, 0xB0, 0x10, 0xFF, 0x47}) rig::dspWrite(m, 0x220, b);
  rig::unmaskIrq(m, 5);
  while (!done) m.idle();
  // Let the device play out what it holds.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < until) m.idle();
  ::kill(recorder, SIGTERM);
  ::waitpid(recorder, nullptr, 0);

  std::ifstream in(raw, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<int16_t> heard(bytes.size() / 2);
  std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
  std::vector<int16_t> middle(sound.begin() + 6144 / 2, sound.begin() + 6144 / 2 + 2 * 6144);
  ASSERT_GT(heard.size(), middle.size()) << "parec recorded " << heard.size() << " samples";
  double correlation = bestCorrelation(middle, heard);
  std::printf("correlation of the speaker with the sound played: %.4f (%llu dropped)\n",
              correlation, static_cast<unsigned long long>(sink->dropped()));
  EXPECT_GT(correlation, 0.9);
  EXPECT_EQ(sink->dropped(), 0u);
}

// A session as the executable runs one, headless, with a program that ends
// at once: what it says before the program starts is the point.
host::SessionResult quickSession(const std::vector<std::string>& args, std::string& said) {
  host::SessionEnvironment env;
  env.windowAllowed = false;
  env.handleSignals = false;
  env.lockWorkingFolder = false;  // the tests' shared current folder
  testing::internal::CaptureStderr();
  host::SessionResult r = host::runSession(
      args, [](pc::Machine& m) { m.terminate(7); }, env);
  said = testing::internal::GetCapturedStderr() + r.err;
  return r;
}

constexpr const char* kNoCaptureNote = "no capture device found, so the card's inputs hear silence";

TEST(AudioLive, ListDevicesNamesWhatDeviceNameTakes) {
  if (!onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  PulseServer server;
  if (!server.waitUntilReady())
    GTEST_SKIP() << "the PulseAudio server did not start: " << server.log();
  std::string said;
  const host::SessionResult r = quickSession({"--list-devices"}, said);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(said, "");
  EXPECT_NE(r.out.find("capture  device:EchovaneMonitor\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("playback device:Null Output\n"), std::string::npos) << r.out;
  // Every line's device opens by the name it shows.
  std::istringstream lines(r.out);
  std::string line;
  int devices = 0;
  while (std::getline(lines, line)) {
    const size_t at = line.find("device:");
    ASSERT_NE(at, std::string::npos) << line;
    std::string error;
    if (line.starts_with("capture "))
      EXPECT_TRUE(host::openAudioSource(line.substr(at), host::AtEnd::Quit, error))
          << line << ": " << error;
    else
      EXPECT_TRUE(host::openAudioSink(line.substr(at), error)) << line << ": " << error;
    ++devices;
  }
  EXPECT_EQ(devices, 2) << r.out;

  // The inputs hear the device by default: nothing to say.
  const host::SessionResult run = quickSession({"--headless"}, said);
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(said, "");
}

// Only a monitor to capture from, which SDL does not list: the inputs fall
// back to silence and one line says so and how to choose; a named device
// that is not there is refused with the same advice.
TEST(AudioLive, NoCaptureDeviceIsSaidWithHowToChooseOne) {
  if (!onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  PulseServer server(false);
  if (!server.waitUntilReady())
    GTEST_SKIP() << "the PulseAudio server did not start: " << server.log();
  std::string said;
  host::SessionResult r = quickSession({"--headless"}, said);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(said.rfind(std::string("echovane: ") + kNoCaptureNote, 0), 0u) << said;
  EXPECT_NE(said.find("--line-in=device:NAME"), std::string::npos) << said;
  EXPECT_NE(said.find("--list-devices"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  r = quickSession({"--headless", "--line-in=device:Studio"}, said);
  EXPECT_EQ(r.status, host::kHostErrorStatus);
  EXPECT_EQ(said.rfind("echovane: no capture device 'Studio' (the host has none); ", 0), 0u)
      << said;
  EXPECT_NE(said.find("--list-devices"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  // An input given, even silence, is the person's choice: nothing to say.
  r = quickSession({"--headless", "--line-in=silence"}, said);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(said, "");

  r = quickSession({"--list-devices"}, said);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "playback device:Null Output\n");
  EXPECT_EQ(said, "echovane: no capture devices\n");
}

// A server with neither a sink nor a source is a host without devices, for
// the listing and for runs with and without their inputs named.
TEST(AudioLive, ServerWithoutDevicesIsNoDevice) {
  if (!onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  PulseServer server(false, false);
  if (!server.waitUntilReady())
    GTEST_SKIP() << "the PulseAudio server did not start: " << server.log();
  std::string said;
  host::SessionResult r = quickSession({"--list-devices"}, said);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(said, "echovane: no audio devices: the sound server has no devices\n");

  r = quickSession({"--headless"}, said);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(said.rfind(std::string("echovane: ") + kNoCaptureNote, 0), 0u) << said;

  r = quickSession({"--headless", "--line-in=silence", "--cd=silence", "--mic=silence"}, said);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(said, "");

  std::string error;
  EXPECT_FALSE(host::openAudioSource("device", host::AtEnd::Quit, error));
  EXPECT_NE(error.find("the sound server has no devices"), std::string::npos) << error;
}

// No sound server at all.
TEST(AudioLive, NoSoundServerIsSaid) {
  const char* names[] = {"SDL_AUDIODRIVER", "PULSE_SERVER"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* old = std::getenv(name);
    saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
  }
  ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  ::setenv("PULSE_SERVER", "unix:/nonexistent/echovane-no-server", 1);
  std::string said;
  host::SessionResult r = quickSession({"--list-devices"}, said);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(said.rfind("echovane: no audio devices: ", 0), 0u) << said;
  r = quickSession({"--headless"}, said);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(said.rfind(std::string("echovane: ") + kNoCaptureNote, 0), 0u) << said;
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

}  // namespace
