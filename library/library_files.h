// The library's file steps, each of which either succeeds in full or ends the
// program through the file error. A step that fails with a file open closes
// it first, so that what was written before stays and no handle is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pc/dos.h"
#include "pc/time_bios.h"

struct Program;

uint16_t createOrFail(Program& p, const char* path);
uint16_t openOrFail(Program& p, const char* path, pc::OpenMode mode);
void seekOrFail(Program& p, uint16_t handle, pc::SeekOrigin origin, int32_t offset);
// A write or read that moves fewer bytes than asked is a failure too.
void writeOrFail(Program& p, uint16_t handle, const void* data, size_t count);
void readOrFail(Program& p, uint16_t handle, void* data, size_t count);
void closeOrFail(Program& p, uint16_t handle);
void removeOrFail(Program& p, const char* path);

// The pattern's place in the TransferBuffer: samples 128..18559.
int16_t* transferPattern(Program& p);

// The real-time clock's time and date, read again while it reports busy, up
// to a bound: a clock that never settles must not hang a comparison run.
// Empty when every reading was busy.
std::optional<pc::RtcTime> readClockTime(Program& p);
std::optional<pc::RtcDate> readClockDate(Program& p);

// The SampleRing (18,432 samples) and its write position in samples, which is
// where the oldest sample stands.
const int16_t* ringSamples(Program& p);
size_t ringPosition(Program& p);
