/*
 * Runs DOS file steps in sequence without the caller testing results: on failure control leaves
 * through exitAfterFileError instead of returning. A handle goes from createOrFail or openOrFail
 * through seeks, reads and writes to closeOrFail. The clock functions instead hand back an empty
 * optional, so a clock that stays busy is left to the caller. The remaining functions turn shared
 * buffers and the ring's byte offset into sample terms.
 */
#include "library/library_files.h"

#include "frame/exits.h"
#include "frame/program.h"
#include "library/pattern_file.h"
#include "pc/time_bios.h"
#include "soundcard/sound_state.h"

namespace {

[[noreturn]] void failWithOpenFile(Program& p, uint16_t handle) {
  p.pc.dos().close(handle);
  exitAfterFileError(p);
}

}  // namespace

uint16_t createOrFail(Program& p, const char* path) {
  const pc::DosResult created = p.pc.dos().create(path, 0);
  if (!created.ok()) exitAfterFileError(p);
  return created.value;
}

uint16_t openOrFail(Program& p, const char* path, pc::OpenMode mode) {
  const pc::DosResult opened = p.pc.dos().open(path, mode);
  if (!opened.ok()) exitAfterFileError(p);
  return opened.value;
}

void seekOrFail(Program& p, uint16_t handle, pc::SeekOrigin origin, int32_t offset) {
  if (!p.pc.dos().seek(handle, origin, offset).ok()) failWithOpenFile(p, handle);
}

// DOS reports a full disk as success with a short count, so the count is checked as well as the
// error. A count above 65,535 is cut by the cast and then fails that comparison.
void writeOrFail(Program& p, uint16_t handle, const void* data, size_t count) {
  const pc::DosResult wrote = p.pc.dos().write(handle, data, static_cast<uint16_t>(count));
  if (!wrote.ok() || wrote.value != count) failWithOpenFile(p, handle);
}

void readOrFail(Program& p, uint16_t handle, void* data, size_t count) {
  const pc::DosResult got = p.pc.dos().read(handle, data, static_cast<uint16_t>(count));
  if (!got.ok() || got.value != count) failWithOpenFile(p, handle);
}

void closeOrFail(Program& p, uint16_t handle) {
  if (!p.pc.dos().close(handle).ok()) exitAfterFileError(p);
}

void removeOrFail(Program& p, const char* path) {
  if (!p.pc.dos().remove(path).ok()) exitAfterFileError(p);
}

int16_t* transferPattern(Program& p) {
  return transferBuffer(p) + kPatternFirstSample;
}

namespace {

// The clock is busy for under 2 ms while it updates; a few readings, each
// after an interrupt point, are plenty for a clock that works at all.
constexpr int kClockReadings = 8;

// Reading needs a busy flag. The first settled reading wins; after eight busy ones the result is
// empty.
template <typename Reading, typename Read>
std::optional<Reading> readSettled(Program& p, Read read) {
  for (int attempt = 0; attempt < kClockReadings; ++attempt) {
    const Reading reading = read();
    if (!reading.busy) return reading;
    p.pc.idle();
  }
  return std::nullopt;
}

}  // namespace

std::optional<pc::RtcTime> readClockTime(Program& p) {
  return readSettled<pc::RtcTime>(p, [&] { return p.pc.timeBios().readTime(); });
}

std::optional<pc::RtcDate> readClockDate(Program& p) {
  return readSettled<pc::RtcDate>(p, [&] { return p.pc.timeBios().readDate(); });
}

const int16_t* ringSamples(Program& p) {
  return sampleRing(p);
}

size_t ringPosition(Program& p) {
  // ringWritePos counts bytes, two to a sample: byte 4096 is sample 2048.
  return p.sound.ringWritePos / 2u;
}
