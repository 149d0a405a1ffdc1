#include "pc/machine.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "pc/bios_post.h"
#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/event_port.h"
#include "pc/host_interfaces.h"
#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/sound_blaster.h"
#include "pc/time_bios.h"
#include "pc/vga.h"
#include "pc/video_bios.h"

namespace pc {

namespace {

// The BIOS's code lives in the F000 segment; handlers made by codeAddress are
// numbered from here, four bytes apart, as small stubs would be.
constexpr uint16_t kCodeSegment = 0xF000;
constexpr uint16_t kFirstCodeOffset = 0x1000;
// Where DOS loads the program, and the arena for the program's own buffers
// above its image, up to the end of conventional memory.
constexpr uint16_t kPspSegment = 0x0A00;
constexpr uint32_t kArenaStart = 0x20000;
constexpr uint32_t kArenaEnd = 0xA0000;
// The lines the motherboard wires: the timer, the keyboard controller and
// the pointing device.
constexpr uint8_t kTimerIrq = 0;
constexpr uint8_t kKeyboardIrq = 1;
constexpr uint8_t kMouseIrq = 12;

}  // namespace

struct Machine::PortMapping {
  PortDevice* device = nullptr;
  uint16_t first = 0;
  bool timedWrite = true;
};

struct Machine::State {
  std::array<PortMapping, 0x10000> ports{};  // one entry per port, looked up directly
  std::vector<InterruptHandler> code;
  std::vector<bool> portReported = std::vector<bool>(0x10000);
  std::vector<std::unique_ptr<PortDevice>> adapters;  // the devices' Ports, as mapped
  std::set<uint32_t> callsReported;
  std::atomic<bool> quit{false};
  bool inEvents = false;
  bool takenDown = false;  // the devices are going: host input waits for none of them
  int depth = 0;           // nesting of interrupt handlers
  // quitWhenNothingLeft: what the host may still bring (empty: not watching),
  // how far the input had moved at the last idle, the machine time idled
  // since anything moved, and whether the rule has fired.
  std::function<bool()> moreInput;
  // quitWhenLeftWaiting: whether the program waits for a key nobody can press.
  std::function<bool()> leftWaiting;
  uint64_t moved = 0;
  uint64_t idledSince = 0;
  bool nothingLeft = false;
};

Machine::Machine(const MachineConfig& config, HostInterfaces& host)
    : config_(config),
      host_(host),
      memory_(new uint8_t[kMemorySize]()),
      pspSegment_(kPspSegment),
      arenaNext_(kArenaStart),
      state_(std::make_unique<State>()) {
  clock_ = std::make_unique<Clock>(config_.clockMode);
  clock_->setAfterEvent([this] { deliverPendingInterrupts(); });
  // Host input ends a real-time wait at once.
  host_.input.onArrival([this] { clock_->wake(); });

  powerOnSelfTest(*this);
  pic_ = std::make_unique<Pic>();
  pit_ = std::make_unique<Pit>(*this, IrqLine(*pic_, kTimerIrq));
  dma_ = std::make_unique<Dma>(*this);

  // The card's lines as its jumpers select them.
  soundBlaster_ = std::make_unique<SoundBlaster>(
      *this, host_, config_.irq ? IrqLine(*pic_, *config_.irq) : IrqLine(),
      config_.dma8 ? DmaLine(*dma_, *config_.dma8) : DmaLine(),
      config_.dma16 ? DmaLine(*dma_, *config_.dma16) : DmaLine());
  timeBios_ = std::make_unique<TimeBios>(*this);
  dos_ = std::make_unique<Dos>(*this, host_.workingDirectory);
  vga_ = std::make_unique<Vga>(*this);
  vgaWindow_ = &vga_->displayMemory();
  mapDevicePorts();
  video_ = std::make_unique<VideoBios>(*this);
  keyboard_ = std::make_unique<KeyboardBios>(*this, IrqLine(*pic_, kKeyboardIrq));
  mouse_ = std::make_unique<MouseDriver>(*this, IrqLine(*pic_, kMouseIrq));
  eventPort_ = std::make_unique<EventPort>(*this, host_);

  // The PSP: INT 20h at its start and an empty command tail.
  write8({pspSegment_, 0}, 0xCD);
  write8({pspSegment_, 1}, 0x20);
  setCommandTail("");
}

Machine::~Machine() {
  host_.input.onArrival(nullptr);
  // The devices go one by one from here on; none reaches the VGA's memory
  // once it may be gone, nor the keyboard or the mouse with host input.
  vgaWindow_ = nullptr;
  state_->takenDown = true;
}

template <class Device>
void Machine::mapDevicePorts(uint16_t first, uint16_t last, Device& device, uint16_t base,
                             bool timedWrite) {
  state_->adapters.push_back(std::make_unique<Ports<Device>>(device, base));
  mapPorts(first, last, *state_->adapters.back(), timedWrite);
}

void Machine::mapDevicePorts() {
  // The DMA controllers with their page registers, and the two interrupt
  // controllers, take the port number itself.
  mapDevicePorts(kDmaFirstPort, kDmaLastPort, *dma_, kDmaFirstPort);
  mapDevicePorts(kPicMasterPort, kPicMasterPort + 1, *pic_, kPicMasterPort);
  mapDevicePorts(kPitFirstPort, kPitLastPort, *pit_);
  mapDevicePorts(kDmaPageFirstPort, kDmaPageLastPort, *dma_, kDmaPageFirstPort);
  mapDevicePorts(kPicSlavePort, kPicSlavePort + 1, *pic_, kPicSlavePort);
  mapDevicePorts(kDmaHighFirstPort, kDmaHighLastPort, *dma_, kDmaHighFirstPort);
  if (config_.sbBase)
    mapDevicePorts(*config_.sbBase, static_cast<uint16_t>(*config_.sbBase + 0x0F), *soundBlaster_);
  // Writes to the VGA's registers carry no time: the attribute, sequencer,
  // DAC and graphics controller ports and the CRTC's pair (its status
  // register, which shows the retrace, is read, not written).
  auto vga = [](uint16_t offset) { return static_cast<uint16_t>(kVgaFirstPort + offset); };
  mapDevicePorts(vga(kAttributeWriteOffset), vga(kGraphicsDataOffset), *vga_, kAttributeWriteOffset,
                 false);
  mapDevicePorts(vga(kGraphicsDataOffset + 1), vga(kCrtcIndexOffset - 1), *vga_,
                 kGraphicsDataOffset + 1);
  mapDevicePorts(vga(kCrtcIndexOffset), vga(kCrtcDataOffset), *vga_, kCrtcIndexOffset, false);
  mapDevicePorts(vga(kCrtcDataOffset + 1), kVgaLastPort, *vga_, kCrtcDataOffset + 1);
}

// memory ----------------------------------------------------------------------

uint8_t Machine::readOutsideVgaWindow(uint32_t linear) {
  return memory_[linear];
}

void Machine::writeOutsideVgaWindow(uint32_t linear, uint8_t value) {
  // The ROM is read-only.
  if (linear >= 0xF0000) return;
  memory_[linear] = value;
}

uint16_t Machine::read16(FarPtr at) {
  FarPtr next{at.segment, static_cast<uint16_t>(at.offset + 1)};
  return static_cast<uint16_t>(read8(at) | read8(next) << 8);
}

void Machine::write16(FarPtr at, uint16_t value) {
  write8(at, static_cast<uint8_t>(value));
  write8({at.segment, static_cast<uint16_t>(at.offset + 1)}, static_cast<uint8_t>(value >> 8));
}

uint8_t* Machine::memory(uint32_t linear) {
  if (linear >= kMemorySize) throw std::out_of_range("pc: memory address beyond 1 MiB");
  return memory_.get() + linear;
}

uint32_t Machine::allocate(uint32_t bytes, uint32_t alignment) {
  if (alignment == 0) alignment = 1;
  uint32_t start = (arenaNext_ + alignment - 1) / alignment * alignment;
  if (start < arenaNext_ || start > kArenaEnd || kArenaEnd - start < bytes)
    throw std::runtime_error("pc: conventional memory exhausted");
  arenaNext_ = start + bytes;
  return start;
}

// ports -----------------------------------------------------------------------

uint8_t Machine::in8(uint16_t port) {
  clock_->busCycle();
  interruptPoint();
  const PortMapping& m = state_->ports[port];
  if (!m.device) {
    // Probing empty ISA card space is normal; elsewhere it is a fault.
    if (!state_->portReported[port] && (port < 0x200 || port > 0x2FF)) {
      state_->portReported[port] = true;
      std::fprintf(stderr, "pc: read of port %03Xh, which no device answers\n", port);
    }
    return 0xFF;
  }
  return m.device->read(static_cast<uint16_t>(port - m.first));
}

void Machine::out8(uint16_t port, uint8_t value) {
  clock_->busCycle();
  const PortMapping& m = state_->ports[port];
  interruptPoint(m.timedWrite);
  if (!m.device) {
    if (!state_->portReported[port] && (port < 0x200 || port > 0x2FF)) {
      state_->portReported[port] = true;
      std::fprintf(stderr, "pc: write of %02Xh to port %03Xh, which no device answers\n", value,
                   port);
    }
    return;
  }
  m.device->write(static_cast<uint16_t>(port - m.first), value);
  // An EOI or an unmasking takes effect at the next instruction.
  deliverPendingInterrupts();
}

void Machine::mapPorts(uint16_t first, uint16_t last, PortDevice& device, bool timedWrite) {
  for (uint32_t p = first; p <= last; ++p) state_->ports[p] = {&device, first, timedWrite};
}

// cpu -------------------------------------------------------------------------

void Machine::cli() {
  // What fell due while the program computed without calling in (a kernel
  // on a busy host) is served first, as a processor with interrupts on would
  // have served it during that work: a timer tick is never left pending
  // behind a stamp's cli, long past the wrap it belongs to.
  if (interruptFlag_) interruptPoint();
  interruptFlag_ = false;
}

void Machine::sti() {
  interruptFlag_ = true;
  interruptPoint();
}

uint32_t Machine::readEflags() const {
  return (eflags_ & ~uint32_t{0x200}) | (interruptFlag_ ? 0x200u : 0u) | 0x2u;
}

void Machine::writeEflags(uint32_t value) {
  // A 486 or later: the ID bit can be toggled, which is how a program finds
  // that CPUID exists.
  eflags_ = value | 0x2u;
  interruptFlag_ = value & 0x200;
}

CpuidResult Machine::cpuid(uint32_t function) const {
  CpuidResult r;
  if (function == 0) {
    r.eax = 1;
    std::memcpy(&r.ebx, "Genu", 4);
    std::memcpy(&r.edx, "ineI", 4);
    std::memcpy(&r.ecx, "ntel", 4);
  } else if (function == 1) {
    const bool mmx = config_.mmx ? *config_.mmx : config_.host.mmx;
    r.eax = 0x0543;                                      // family 5 model 4: a Pentium with MMX
    r.edx = 0x1 | 0x10 | 0x100 | (mmx ? 1u << 23 : 0u);  // FPU, TSC, CX8, MMX
  }
  return r;
}

FarPtr Machine::codeAddress(InterruptHandler handler) {
  size_t index = state_->code.size();
  if (index >= (0x10000 - kFirstCodeOffset) / 4) throw std::runtime_error("pc: code table full");
  state_->code.push_back(std::move(handler));
  return {kCodeSegment, static_cast<uint16_t>(kFirstCodeOffset + 4 * index)};
}

void Machine::callFar(FarPtr code) {
  uint32_t linear = linearAddress(code);
  uint32_t first = linearAddress({kCodeSegment, kFirstCodeOffset});
  if (linear >= first && (linear - first) % 4 == 0 && (linear - first) / 4 < state_->code.size()) {
    InterruptHandler& h = state_->code[(linear - first) / 4];
    if (h) h();
    return;
  }
  // Taken as an IRET, as the CPU would find one in an unhooked vector.
  if (state_->callsReported.insert(linear).second)
    std::fprintf(stderr, "pc: call to %04X:%04X, where there is no code\n", code.segment,
                 code.offset);
}

FarPtr Machine::vector(uint8_t number) {
  return {read16({0, static_cast<uint16_t>(number * 4 + 2)}),
          read16({0, static_cast<uint16_t>(number * 4)})};
}

void Machine::setVector(uint8_t number, FarPtr handler) {
  write16({0, static_cast<uint16_t>(number * 4)}, handler.offset);
  write16({0, static_cast<uint16_t>(number * 4 + 2)}, handler.segment);
}

void Machine::deliverPendingInterrupts() {
  // Asked twice at every port access: nothing to take is the common case.
  if (interruptFlag_ && pic_->interruptPending()) takePendingInterrupts();
}

void Machine::takePendingInterrupts() {
  // Bounded nesting: a handler that re-enables interrupts may be entered
  // again by a higher line, as on the real CPU, but never without end.
  while (interruptFlag_ && pic_->interruptPending() && state_->depth < 32) {
    uint8_t number = pic_->acknowledge();
    interruptFlag_ = false;
    ++state_->depth;
    try {
      callFar(vector(number));
    } catch (...) {
      --state_->depth;
      throw;
    }
    --state_->depth;
    interruptFlag_ = true;  // IRET restores the flags pushed with IF set
  }
}

// interrupt points, idle, the end ----------------------------------------------

void Machine::interruptPoint() {
  interruptPoint(true);
}

void Machine::interruptPoint(bool timed) {
  if (!state_->inEvents) {
    state_->inEvents = true;
    try {
      clock_->runDue(timed);
    } catch (...) {
      state_->inEvents = false;
      throw;
    }
    state_->inEvents = false;
  }
  deliverPendingInterrupts();
}

void Machine::takeHostInput() {
  if (state_->takenDown) return;
  for (const HostInput& input : host_.input.takeAll()) {
    switch (input.kind) {
      case HostInput::Kind::Key:
        keyboard_->pressKey(input.key);
        break;
      case HostInput::Kind::PointerMove:
        mouse_->hostMove(input.x, input.y);
        break;
      case HostInput::Kind::PointerButton:
        mouse_->hostMove(input.x, input.y);
        mouse_->hostButton(input.down);
        break;
    }
  }
}

void Machine::idle() {
  takeHostInput();
  const uint64_t before = clock_->now();
  clock_->waitForEvent();
  for (auto& input : host_.inputs)
    if (input && input->ended()) requestQuit();
  if (state_->moreInput || state_->leftWaiting) watchForNothingLeft(clock_->now() - before);
  interruptPoint();
}

void Machine::quitWhenNothingLeft(std::function<bool()> moreInput) {
  state_->moreInput = moreInput ? std::move(moreInput) : [] { return false; };
  state_->moved = inputMoved();
  state_->idledSince = 0;
}

void Machine::quitWhenLeftWaiting(std::function<bool()> leftWaiting) {
  state_->leftWaiting = std::move(leftWaiting);
  state_->idledSince = 0;
}

uint64_t Machine::inputMoved() const {
  uint64_t moved = 0;
  for (auto& input : host_.inputs)
    if (input) moved += input->samplesPlayed();
  // A comparison on an endless source has no end of its own: while the card
  // captures from one during a run, the run goes on until it is stopped.
  // The main menu's monitor capture is no run; it waits for a key.
  if (eventPort_->runInProgress()) moved += soundBlaster_->endlessSamplesCaptured();
  return moved;
}

bool Machine::quitForNothingLeft() const {
  return state_->nothingLeft;
}

void Machine::watchForNothingLeft(uint64_t idled) {
  // A quit already asked for (a signal, a file's end) needs no second reason.
  if (state_->quit.load()) return;
  if (clock_->mode() == ClockMode::RealTime || !state_->moreInput) {
    // A live input moves on whatever the program does: only the host can
    // tell that the program waits for a key nobody can press.
    if (!state_->leftWaiting || !state_->leftWaiting()) {
      state_->idledSince = 0;
      return;
    }
  } else if (const uint64_t moved = inputMoved(); moved != state_->moved || state_->moreInput()) {
    // A recording is still being captured (its end is what ends the run), a
    // comparison runs on an endless source, or the host has input to come:
    // the program has something to wait for.
    state_->moved = moved;
    state_->idledSince = 0;
    return;
  }
  // Only the time spent waiting counts: a long computation is the program
  // getting on, not waiting.
  state_->idledSince += idled;
  if (state_->idledSince >= ticksFromSeconds(kNothingLeftSeconds)) {
    state_->nothingLeft = true;
    requestQuit();
  }
}

void Machine::terminate(uint8_t code) {
  throw Terminated{code};
}

void Machine::requestQuit() {
  state_->quit.store(true);
  clock_->wake();
}

bool Machine::quitRequested() const {
  return state_->quit.load();
}

void Machine::setCommandTail(const std::string& tail) {
  size_t length = std::min<size_t>(tail.size(), 127);
  write8({pspSegment_, 0x80}, static_cast<uint8_t>(length));
  for (size_t i = 0; i < length; ++i)
    write8({pspSegment_, static_cast<uint16_t>(0x81 + i)}, static_cast<uint8_t>(tail[i]));
  write8({pspSegment_, static_cast<uint16_t>(0x81 + length)}, 0x0D);
}

}  // namespace pc
