#include "host/audio_device.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/audio_host.h"

namespace host {

namespace {

constexpr size_t kRingCapacity = 16384;  // 2.7 s at 6144 Hz
constexpr auto kWatchInterval = std::chrono::milliseconds(200);
constexpr auto kReopenInterval = std::chrono::milliseconds(1000);
constexpr size_t kOutputPrime = 512;  // 83 ms held back before the speaker plays

// ALSA reports every step of a failed open (a missing card, an unknown PCM)
// on standard error itself, before SDL hands us the one message that says
// it. Its handler is replaced by one that says nothing; SDL later opens the
// same library, and the handler stays with it.
void silenceAlsa(const char*, int, const char*, int, const char*, ...) {}

void quietSoundLibrary() {
  static const bool done = [] {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
      if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&silenceAlsa);
      // Kept loaded for the rest of the process, the handler with it.
    }
    return true;
  }();
  (void)done;
}

// SDL 2.26's PulseAudio back end copies the server's default sink and source
// names without looking: a server with neither has none, and the copy reads
// a null pointer. Such a server is asked first, through libpulse itself
// (opened here, as SDL opens it), and counts as one with no devices.
struct Pulse {
  decltype(&pa_mainloop_new) mainloopNew;
  decltype(&pa_mainloop_get_api) mainloopApi;
  decltype(&pa_mainloop_iterate) iterate;
  decltype(&pa_mainloop_free) mainloopFree;
  decltype(&pa_context_new) contextNew;
  decltype(&pa_context_connect) connect;
  decltype(&pa_context_get_state) state;
  decltype(&pa_context_get_server_info) serverInfo;
  decltype(&pa_context_disconnect) disconnect;
  decltype(&pa_context_unref) contextUnref;
  decltype(&pa_operation_get_state) operationState;
  decltype(&pa_operation_unref) operationUnref;
};

template <typename F>
bool bind(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

std::optional<Pulse> loadPulse() {
  void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  // Kept loaded, as SDL keeps it.
  Pulse p{};
  if (bind(library, "pa_mainloop_new", p.mainloopNew) &&
      bind(library, "pa_mainloop_get_api", p.mainloopApi) &&
      bind(library, "pa_mainloop_iterate", p.iterate) &&
      bind(library, "pa_mainloop_free", p.mainloopFree) &&
      bind(library, "pa_context_new", p.contextNew) &&
      bind(library, "pa_context_connect", p.connect) &&
      bind(library, "pa_context_get_state", p.state) &&
      bind(library, "pa_context_get_server_info", p.serverInfo) &&
      bind(library, "pa_context_disconnect", p.disconnect) &&
      bind(library, "pa_context_unref", p.contextUnref) &&
      bind(library, "pa_operation_get_state", p.operationState) &&
      bind(library, "pa_operation_unref", p.operationUnref))
    return p;
  return std::nullopt;
}

// True when a sound server answers and has no default sink or no default
// source; false when it has both, or when there is none to ask (SDL then
// passes over its PulseAudio back end by itself).
bool pulseServerLacksDevices() {
  static const std::optional<Pulse> pulse = loadPulse();
  if (!pulse) return false;
  const Pulse& p = *pulse;
  pa_mainloop* loop = p.mainloopNew();
  if (!loop) return false;
  pa_context* context = p.contextNew(p.mainloopApi(loop), "echovane");
  bool lacks = false;
  if (context && p.connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_context_state_t state;
    while ((state = p.state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
      if (p.iterate(loop, 1, nullptr) < 0) break;
    if (p.state(context) == PA_CONTEXT_READY) {
      auto answer = [](pa_context*, const pa_server_info* info, void* out) {
        *static_cast<bool*>(out) = info && (!info->default_sink_name || !info->default_source_name);
      };
      if (pa_operation* op = p.serverInfo(context, answer, &lacks)) {
        while (p.operationState(op) == PA_OPERATION_RUNNING)
          if (p.iterate(loop, 1, nullptr) < 0) break;
        p.operationUnref(op);
      }
    }
    p.disconnect(context);
  }
  if (context) p.contextUnref(context);
  p.mainloopFree(loop);
  return lacks;
}

// Whether SDL would try its PulseAudio back end first: it does unless told
// to use another.
bool sdlChoosesPulse() {
  const char* driver = SDL_getenv("SDL_AUDIODRIVER");
  return !driver || !*driver || strcasestr(driver, "pulse") != nullptr;
}

std::string chooseDevice(bool capture) {
  return capture ? kChooseCaptureDevice
                 : "name one with --speaker=device:NAME (--list-devices lists them) or none";
}

}  // namespace

int initSdlAudio() {
  quietSoundLibrary();
  // SDL keeps the subsystem while it is in use: only its first start lists
  // the server's devices, and only that start needs the question.
  if (!SDL_WasInit(SDL_INIT_AUDIO) && sdlChoosesPulse() && pulseServerLacksDevices())
    return SDL_SetError("the sound server has no devices");
  return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

SdlAudioStream::SdlAudioStream(bool capture, std::optional<std::string> name, size_t rings)
    : capture_(capture), name_(std::move(name)) {
  for (size_t i = 0; i < rings; ++i) rings_.push_back(std::make_unique<SampleRing>(kRingCapacity));
  description_ = std::string(capture ? "capture" : "output") + " device " +
                 (name_ ? "'" + *name_ + "'" : std::string("(default)"));
}

std::vector<std::string> SdlAudioStream::deviceNames(bool capture) {
  std::vector<std::string> names;
  int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) names.emplace_back(name);
  return names;
}

std::unique_ptr<SdlAudioStream> SdlAudioStream::open(bool capture,
                                                     const std::optional<std::string>& name,
                                                     std::string& error, size_t rings) {
  if (initSdlAudio() != 0) {
    error = std::string("no audio devices: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlAudioStream> stream(
      new SdlAudioStream(capture, name, capture ? std::max<size_t>(rings, 1) : 1));
  if (name) {
    std::vector<std::string> names = deviceNames(capture);
    if (std::find(names.begin(), names.end(), *name) == names.end()) {
      error = "no " + stream->description_ + " (the host has";
      for (size_t i = 0; i < names.size(); ++i) error += (i ? ", '" : " '") + names[i] + "'";
      if (names.empty()) error += " none";
      error += std::string("); ") + chooseDevice(capture);
      return nullptr;  // the destructor leaves the subsystem again
    }
  }
  if (!stream->openDevice(&error)) return nullptr;
  stream->watcher_ = std::thread([s = stream.get()] { s->watch(); });
  return stream;
}

SdlAudioStream::~SdlAudioStream() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  if (uint32_t d = device_.exchange(0)) SDL_CloseAudioDevice(d);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioStream::openDevice(std::string* error) {
  SDL_AudioSpec want{};
  want.freq = kCardRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 256;
  want.callback = &SdlAudioStream::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts from whatever the device runs at.
  SDL_AudioDeviceID d =
      SDL_OpenAudioDevice(name_ ? name_->c_str() : nullptr, capture_ ? 1 : 0, &want, &have, 0);
  if (d == 0) {
    if (error)
      *error =
          "cannot open " + description_ + ": " + SDL_GetError() + "; " + chooseDevice(capture_);
    return false;
  }
  device_.store(d);
  generation_.fetch_add(1);
  SDL_PauseAudioDevice(d, 0);
  return true;
}

void SdlAudioStream::callback(void* self, uint8_t* stream, int length) {
  auto* s = static_cast<SdlAudioStream*>(self);
  auto* samples = reinterpret_cast<int16_t*>(stream);
  size_t count = static_cast<size_t>(length) / sizeof(int16_t);
  if (s->capture_) {
    // Every reader hears all of it; a full ring drops the newest: that
    // reader is not being read.
    for (auto& ring : s->rings_) ring->push(samples, count);
  } else {
    // The machine writes in short bursts: keep a little in hand, so that
    // the device does not run dry between them.
    SampleRing& ring = *s->rings_[0];
    if (!s->outputPrimed_ && ring.size() < kOutputPrime + count) {
      std::fill(samples, samples + count, int16_t{0});
      return;
    }
    s->outputPrimed_ = true;
    size_t got = ring.pop(samples, count);
    std::fill(samples + got, samples + count, int16_t{0});
    if (got < count) s->outputPrimed_ = false;
  }
}

void SdlAudioStream::watch() {
  std::unique_lock lock(mutex_);
  auto nextReopen = std::chrono::steady_clock::now();
  while (!stopping_) {
    stop_.wait_for(lock, kWatchInterval, [this] { return stopping_; });
    if (stopping_) break;
    uint32_t d = device_.load();
    if (d != 0 && SDL_GetAudioDeviceStatus(d) == SDL_AUDIO_STOPPED) {
      // SDL has marked the device disconnected: close it and go on in
      // silence, saying so once.
      device_.store(0);
      SDL_CloseAudioDevice(d);
      std::fprintf(stderr, "echovane: %s has gone; %s until it is back\n", description_.c_str(),
                   !capture_           ? "the speaker is silent"
                   : rings_.size() > 1 ? "its inputs hear silence"
                                       : "its input hears silence");
      nextReopen = std::chrono::steady_clock::now() + kReopenInterval;
      continue;
    }
    if (d == 0 && std::chrono::steady_clock::now() >= nextReopen) {
      nextReopen = std::chrono::steady_clock::now() + kReopenInterval;
      if (name_) {
        std::vector<std::string> names = deviceNames(capture_);
        if (std::find(names.begin(), names.end(), *name_) == names.end()) continue;
      }
      openDevice(nullptr);
    }
  }
}

std::vector<std::unique_ptr<DeviceSource>> DeviceSource::open(
    const std::optional<std::string>& name, size_t readers, std::string& error) {
  std::vector<std::unique_ptr<DeviceSource>> sources;
  std::shared_ptr<SdlAudioStream> stream = SdlAudioStream::open(true, name, error, readers);
  if (!stream) return sources;
  for (size_t i = 0; i < stream->rings(); ++i)
    sources.push_back(std::unique_ptr<DeviceSource>(new DeviceSource(stream, i)));
  return sources;
}

void DeviceSource::read(int16_t* out, size_t count) {
  SampleRing& ring = stream_->ring(ring_);
  if (!stream_->present()) {
    // Gone: silence, and whatever was left of its sound is stale.
    ring.discard(ring.size());
    reader_.restart();
    std::fill(out, out + count, int16_t{0});
    return;
  }
  if (stream_->generation() != generation_) {
    generation_ = stream_->generation();
    reader_.restart();
  }
  reader_.read(ring, out, count);
}

std::unique_ptr<DeviceSink> DeviceSink::open(const std::optional<std::string>& name,
                                             std::string& error) {
  auto stream = SdlAudioStream::open(false, name, error);
  if (!stream) return nullptr;
  return std::unique_ptr<DeviceSink>(new DeviceSink(std::move(stream)));
}

void DeviceSink::write(const int16_t* samples, size_t count) {
  SampleRing& ring = stream_->ring();
  // More than a second queued means the device is slower than the machine
  // (or gone): new sound is dropped until the queue drains, so the speaker
  // never lags by more than that.
  if (ring.size() + count > static_cast<size_t>(kCardRate)) {
    dropped_ += count;
    return;
  }
  dropped_ += count - ring.push(samples, count);
}

}  // namespace host
