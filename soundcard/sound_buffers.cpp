// Where the driver's buffers live, and the start-up sound.
#include <algorithm>
#include <cstring>

#include "frame/program.h"
#include "soundcard/capture.h"
#include "soundcard/sound_state.h"
#include "soundcard/startup_sound.h"

namespace {

// A DMA page is 64 KB on the 8-bit controller and 128 KB on the 16-bit one.
// A buffer that starts on a 64 KB boundary and is shorter than 64 KB, or
// whose size divides 64 KB and that is aligned to that size, stays inside
// one page of either kind.
constexpr uint32_t kPage = 0x10000;
constexpr uint32_t kSmallAlignment = 1024;

}  // namespace

void allocateSoundBuffers(Program& p) {
  SoundState& s = p.sound;
  if (s.allocated) return;
  s.transferBuffer = p.pc.allocate(kTransferBytes, kPage);
  s.sampleRing = s.transferBuffer;
  s.startupSound = p.pc.allocate(kStartupSoundSamples, kPage);
  s.captureBuffer = p.pc.allocate(4 * kCaptureHalfSamples, kSmallAlignment);
  s.monitorBuffer = p.pc.allocate(4 * kMonitorHalfSamples, kSmallAlignment);
  std::memset(p.pc.memory(s.transferBuffer), 0, kTransferBytes);
  std::memset(p.pc.memory(s.captureBuffer), 0, 4 * kCaptureHalfSamples);
  std::memset(p.pc.memory(s.monitorBuffer), 0, 4 * kMonitorHalfSamples);
  std::copy(kStartupSound.begin(), kStartupSound.end(), p.pc.memory(s.startupSound));

  s.monitorCode = p.pc.codeAddress([&p] { monitorHandler(p); });
  s.blockCode = p.pc.codeAddress([&p] { blockHandler(p); });
  s.transferEndCode = p.pc.codeAddress([&p] { transferEndHandler(p); });
  s.allocated = true;
}

int16_t* captureBuffer(Program& p) {
  return reinterpret_cast<int16_t*>(p.pc.memory(p.sound.captureBuffer));
}
int16_t* monitorBuffer(Program& p) {
  return reinterpret_cast<int16_t*>(p.pc.memory(p.sound.monitorBuffer));
}
int16_t* scopeBuffer(Program& p) {
  return p.sound.scope.data();
}
int16_t* sampleRing(Program& p) {
  return reinterpret_cast<int16_t*>(p.pc.memory(p.sound.sampleRing));
}
int16_t* transferBuffer(Program& p) {
  return reinterpret_cast<int16_t*>(p.pc.memory(p.sound.transferBuffer));
}
uint8_t* startupSound(Program& p) {
  return p.pc.memory(p.sound.startupSound);
}
