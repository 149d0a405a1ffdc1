// The virtual PC: one object that owns every device and service the program
// uses, and the only door through which the program reaches anything outside
// its own variables.
//
// Interrupts are delivered on the program's own thread, at interrupt points:
// every port access, every BIOS, DOS or mouse service, sti() and idle(). A
// device with something to raise raises it there, through the PICs and the
// vector table, into the handler installed in the vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/config.h"
#include "pc/display_memory.h"

namespace pc {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
};
constexpr uint32_t linearAddress(FarPtr p) {
  return (uint32_t{p.segment} << 4) + p.offset;
}

inline constexpr uint32_t kMemorySize = 1u << 20;

// An unattended run (fast time, no window, no live device) has nobody to
// press a key: a program waiting for one would wait for ever while the clock
// jumps from timer tick to timer tick. After this much machine time spent
// idling with nothing left that could wake it, the machine asks the program
// to quit. Well above the longest pause the program times on its own (the
// start-up sound's 4 s), so only a wait that nothing can end is cut short.
inline constexpr uint64_t kNothingLeftSeconds = 10;

// Thrown by Machine::terminate; only main (or a test) catches it.
struct Terminated {
  uint8_t code;
};

// A device behind a range of I/O ports; it sees offsets from the start of its range.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t read(uint16_t offset) = 0;
  virtual void write(uint16_t offset, uint8_t value) = 0;
};

// The adapter between the port map and a device's handlers readPort(offset)
// and writePort(offset, value): `base` is added to the offset from the start
// of the mapped range, for a device whose handlers serve several ranges and
// take the port number itself (the DMA controllers and their page
// registers, the two interrupt controllers).
template <class Device>
class Ports final : public PortDevice {
 public:
  explicit Ports(Device& device, uint16_t base = 0) : device_(device), base_(base) {}
  uint8_t read(uint16_t offset) override {
    return device_.readPort(static_cast<uint16_t>(base_ + offset));
  }
  void write(uint16_t offset, uint8_t value) override {
    device_.writePort(static_cast<uint16_t>(base_ + offset), value);
  }

 private:
  Device& device_;
  uint16_t base_;
};

// Code reached through an interrupt vector. It is entered with the interrupt
// flag clear, as the CPU enters a handler, and the flag is restored on return.
using InterruptHandler = std::function<void()>;

struct CpuidResult {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
inline constexpr uint32_t kEflagsId = 0x200000;

class Clock;
class Pic;
class Pit;
class Dma;
class SoundBlaster;
class Vga;
class VideoBios;
class KeyboardBios;
class TimeBios;
class Dos;
class MouseDriver;
class EventPort;
struct HostInterfaces;

class Machine {
 public:
  Machine(const MachineConfig& config, HostInterfaces& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }

  // machine.cpp, in sections of its own: memory -----------------------------
  // Byte and word access by segment:offset; A0000..AFFFF goes to the VGA's
  // display memory, decoded first and taken in here (inline, below): the
  // compare screen's diagrams read and write it a thousand times a block.
  uint8_t read8(FarPtr at);
  void write8(FarPtr at, uint8_t value);
  uint16_t read16(FarPtr at);
  void write16(FarPtr at, uint16_t value);
  // Direct access to conventional memory (never display memory), for the
  // program's buffers and for DMA. The range must lie inside the 1 MiB.
  uint8_t* memory(uint32_t linear);
  // Memory the program owns for its buffers: allocated once at start from a
  // simple arena above the program's image, aligned as asked.
  uint32_t allocate(uint32_t bytes, uint32_t alignment = 16);

  // ports --------------------------------------------------------------------
  uint8_t in8(uint16_t port);
  void out8(uint16_t port, uint8_t value);
  // `timedWrite` false: a write to these ports carries no time of its own
  // (see Clock::runDue). A later mapping replaces an earlier one, so that a
  // test can put a device of its own in front of one of the machine's.
  void mapPorts(uint16_t first, uint16_t last, PortDevice& device, bool timedWrite = true);

  // cpu ----------------------------------------------------------------------
  void cli();
  void sti();
  bool interruptFlag() const { return interruptFlag_; }
  uint32_t readEflags() const;
  void writeEflags(uint32_t value);
  CpuidResult cpuid(uint32_t function) const;
  // A far code address whose code is `handler`, for a vector or a driver.
  FarPtr codeAddress(InterruptHandler handler);
  // Runs the code at a far address, as an INT through the vector would.
  void callFar(FarPtr code);
  // The vector table at 0000:0000 (the DOS services 25h/35h use these too).
  FarPtr vector(uint8_t number);
  void setVector(uint8_t number, FarPtr handler);
  // Raised by the PICs: the CPU takes the interrupt at the next interrupt point.
  void deliverPendingInterrupts();

  // interrupt points, idle, the end ------------------------------------------
  // An interrupt point: device events that are due run, and a pending
  // interrupt is taken when the interrupt flag is set.
  void interruptPoint();
  // Called on every pass of a waiting loop: sleeps (real time) or jumps the
  // clock (fast time) to the next event, then acts as an interrupt point.
  void idle();
  // Moves what the host's input devices brought (HostInterfaces::input) into
  // the keyboard and the mouse; idle() and each retrace do it.
  void takeHostInput();
  // DOS's terminate: unwinds to main with the exit code.
  [[noreturn]] void terminate(uint8_t code);
  // A quit request (window closed, SIGINT, SIGTERM, end of an input file).
  // Safe to call from any thread; the program asks for it at its own pace.
  void requestQuit();
  bool quitRequested() const;
  // For an unattended run: from now on, a quit request is raised once the
  // program has idled for kNothingLeftSeconds of machine time in which no
  // file input moved, no comparison captured from an endless source (a
  // tone, silence; such a run goes on until it is stopped) and `moreInput`
  // (what the host may still bring, such as a script's events to come) said
  // false. Not in real time, where a person may still answer.
  void quitWhenNothingLeft(std::function<bool()> moreInput);
  // For an unattended run in real time (a live device, --real-time): a quit
  // request is raised once the program has idled for kNothingLeftSeconds
  // while `leftWaiting` said true throughout (a refusal or a file error that
  // waits for a key). Whichever clock; quitForNothingLeft tells it too.
  void quitWhenLeftWaiting(std::function<bool()> leftWaiting);
  // Whether the quit request came from that rule or the one above.
  bool quitForNothingLeft() const;
  // The program segment prefix: the command tail is at PSP:0080.
  uint16_t pspSegment() const { return pspSegment_; }
  void setCommandTail(const std::string& tail);

  // The devices and services, for the program and for tests.
  Clock& clock() { return *clock_; }
  Pic& pic() { return *pic_; }
  Pit& pit() { return *pit_; }
  Dma& dma() { return *dma_; }
  SoundBlaster& soundBlaster() { return *soundBlaster_; }
  Vga& vga() { return *vga_; }
  VideoBios& video() { return *video_; }
  KeyboardBios& keyboard() { return *keyboard_; }
  TimeBios& timeBios() { return *timeBios_; }
  Dos& dos() { return *dos_; }
  MouseDriver& mouse() { return *mouse_; }
  EventPort& eventPort() { return *eventPort_; }
  HostInterfaces& host() { return host_; }

 private:
  // What deliverPendingInterrupts does once an interrupt is pending.
  void takePendingInterrupts();
  // An interrupt point after a port access; `timed` as Clock::runDue has it.
  void interruptPoint(bool timed);
  // Byte access to everything but the VGA's window: mapped devices, RAM, the ROM.
  uint8_t readOutsideVgaWindow(uint32_t linear);
  void writeOutsideVgaWindow(uint32_t linear, uint8_t value);
  // The rule of quitWhenNothingLeft, on each idle that waited `idled` ticks.
  void watchForNothingLeft(uint64_t idled);
  // What the rule counts as the input moving: the file inputs' tape
  // positions, and during a run the samples captured from endless sources.
  uint64_t inputMoved() const;

  MachineConfig config_;
  HostInterfaces& host_;
  std::unique_ptr<uint8_t[]> memory_;
  DisplayMemory* vgaWindow_ = nullptr;  // the VGA's, once it is there
  bool interruptFlag_ = true;
  uint32_t eflags_ = 0x0202;
  uint16_t pspSegment_ = 0;
  uint32_t arenaNext_ = 0;

  struct PortMapping;
  // The port map as the constructor wires it: every range the machine's
  // devices answer, each through its own Ports adapter.
  void mapDevicePorts();
  template <class Device>
  void mapDevicePorts(uint16_t first, uint16_t last, Device& device, uint16_t base = 0,
                      bool timedWrite = true);

  struct State;  // port and memory maps, code table, quit flag
  std::unique_ptr<State> state_;

  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Pic> pic_;
  std::unique_ptr<Pit> pit_;
  std::unique_ptr<Dma> dma_;
  std::unique_ptr<SoundBlaster> soundBlaster_;
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<VideoBios> video_;
  std::unique_ptr<KeyboardBios> keyboard_;
  std::unique_ptr<TimeBios> timeBios_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<MouseDriver> mouse_;
  std::unique_ptr<EventPort> eventPort_;
};

inline uint8_t Machine::read8(FarPtr at) {
  const uint32_t linear = linearAddress(at) & (kMemorySize - 1);
  if (linear - kVgaWindowFirst <= kVgaWindowLast - kVgaWindowFirst && vgaWindow_)
    return vgaWindow_->read(linear - kVgaWindowFirst);
  return readOutsideVgaWindow(linear);
}

inline void Machine::write8(FarPtr at, uint8_t value) {
  const uint32_t linear = linearAddress(at) & (kMemorySize - 1);
  if (linear - kVgaWindowFirst <= kVgaWindowLast - kVgaWindowFirst && vgaWindow_)
    return vgaWindow_->write(linear - kVgaWindowFirst, value);
  writeOutsideVgaWindow(linear, value);
}

}  // namespace pc
