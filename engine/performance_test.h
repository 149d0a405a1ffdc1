// The performance test: one block of each kernel the processor can run, timed
// on pseudo-random data, as percentages of what real time needs.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/kernels.h"

struct Program;

// Fills p.engine.performanceTable (entry n - 1 for n patterns; entries the
// test does not measure are 0). No capture may run; leaves the interval
// timer in its standard mode.
void performanceTest(Program& p);

// The kernel kind for a run of n patterns (chooseKernel): forced when the
// machine's configuration names one that can serve, else measured, once per
// count, by the interval timer, with `times` as chooseKernel takes it. A
// measurement puts the timer in its precise mode; with timerPrecise false it
// is put back in its standard mode after.
KernelKind chooseRunKernel(Program& p, uint8_t n, bool timerPrecise, KernelTimes* times = nullptr);
