// The performance test: one block of each kernel the processor can run, timed
// on pseudo-random data, as percentages of what real time needs.
#pragma once

struct Program;

// Fills p.engine.performanceTable (entry n - 1 for n patterns; entries the
// test does not measure are 0). No capture may run; leaves the interval
// timer in its standard mode.
void performanceTest(Program& p);
