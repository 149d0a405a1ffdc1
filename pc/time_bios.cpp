#include "pc/time_bios.h"

#include <ctime>

#include "pc/bios_data_area.h"
#include "pc/clock.h"
#include "pc/pic.h"

namespace pc {

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kUserTimerHook = 0x1C;
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr FarPtr kTickCountHigh = biosData(kBiosTickCount.offset + 2);

uint32_t readTicks(Machine& m) {
  return m.read16(kBiosTickCount) | uint32_t{m.read16(kTickCountHigh)} << 16;
}

void writeTicks(Machine& m, uint32_t ticks) {
  m.write16(kBiosTickCount, static_cast<uint16_t>(ticks));
  m.write16(kTickCountHigh, static_cast<uint16_t>(ticks >> 16));
}

constexpr uint8_t bcd(int value) {
  return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

}  // namespace

struct TimeBios::State {
  std::time_t powerOn = 0;  // local time when the machine started
  uint32_t busyReads = 0;
};

TimeBios::TimeBios(Machine& machine) : machine_(machine), state_(std::make_unique<State>()) {
  state_->powerOn = std::time(nullptr);
  // The BIOS sets the tick count from the real-time clock at power-on. A
  // test's own clock starts at midnight, so that its runs repeat exactly.
  uint32_t ticks = 0;
  if (machine_.clock().mode() != ClockMode::Manual) {
    std::tm local{};
    localtime_r(&state_->powerOn, &local);
    uint64_t seconds =
        static_cast<uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    ticks = static_cast<uint32_t>(seconds * kPitInputHz / 65536);
  }
  writeTicks(machine_, ticks);
  machine_.write8(kBiosMidnightFlag, 0);
  machine_.setVector(kTimerVector, machine_.codeAddress([this] { serviceTimerInterrupt(); }));
}

TimeBios::~TimeBios() = default;

void TimeBios::serviceTimerInterrupt() {
  uint32_t ticks = readTicks(machine_);
  if (++ticks >= kTicksPerDay) {
    ticks = 0;
    machine_.write8(kBiosMidnightFlag, 1);
  }
  writeTicks(machine_, ticks);
  machine_.callFar(machine_.vector(kUserTimerHook));  // before the EOI, as the BIOS calls it
  machine_.out8(kPicMasterPort, kPicEndOfInterrupt);
}

uint32_t TimeBios::tickCount(bool& midnight) {
  machine_.interruptPoint();
  const uint32_t ticks = readTicks(machine_);
  // Function 00h reports the midnight flag and clears it.
  midnight = machine_.read8(kBiosMidnightFlag) != 0;
  machine_.write8(kBiosMidnightFlag, 0);
  return ticks;
}

namespace {

// The local time of the machine: power-on plus the machine clock, so that in
// fast time an hour of input also moves the clock by an hour.
std::tm machineLocalTime(Machine& machine, std::time_t powerOn) {
  std::time_t t = powerOn + static_cast<std::time_t>(machine.clock().now() / kPitInputHz);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

RtcTime TimeBios::readTime() {
  machine_.interruptPoint();
  RtcTime r;
  if (state_->busyReads) {
    --state_->busyReads;
    r.busy = true;
    return r;
  }
  std::tm t = machineLocalTime(machine_, state_->powerOn);
  r.hours = bcd(t.tm_hour);
  r.minutes = bcd(t.tm_min);
  r.seconds = bcd(t.tm_sec > 59 ? 59 : t.tm_sec);
  return r;
}

RtcDate TimeBios::readDate() {
  machine_.interruptPoint();
  RtcDate r;
  if (state_->busyReads) {
    --state_->busyReads;
    r.busy = true;
    return r;
  }
  std::tm t = machineLocalTime(machine_, state_->powerOn);
  int year = t.tm_year + 1900;
  r.century = bcd(year / 100);
  r.year = bcd(year % 100);
  r.month = bcd(t.tm_mon + 1);
  r.day = bcd(t.tm_mday);
  return r;
}

void TimeBios::wait(uint32_t microseconds) {
  Clock& clock = machine_.clock();
  uint64_t target = clock.now() + ticksFromMicroseconds(microseconds);
  // An event at the end of the wait, so that an idling clock stops there
  // instead of jumping past it.
  Clock::Event end(clock, [] {});
  end.schedule(target);
  while (clock.now() < target) machine_.idle();
}

void TimeBios::reportBusy(uint32_t count) {
  state_->busyReads = count;
}

void TimeBios::setLocalTime(std::time_t now) {
  state_->powerOn = now - static_cast<std::time_t>(machine_.clock().now() / kPitInputHz);
}

}  // namespace pc
