// Timing with the interval timer: time stamps, the timer's two modes, the
// speed percentage, and the wait for the next captured block.
#pragma once

#include <cstdint>

struct Program;

// 100 times the timer clocks of one 256-sample block, at 1,193,180 Hz.
inline constexpr uint32_t kBlockPeriodTimes100 = 4971583;

// High word: the BIOS tick count's low word; low word: timer clocks within
// the tick.
uint32_t takeStamp(Program& p);
// Channel 0 in mode 2 (rate generator) or mode 3 (the BIOS's square wave),
// both with count 65,536.
void setPreciseTimer(Program& p);
void setStandardTimer(Program& p);
// The percentage for `elapsed` timer clocks of work: 99 is one block period.
uint16_t percentForElapsed(uint32_t elapsed);
// The percentage since lastStamp, which becomes the current stamp.
uint16_t speedPercent(Program& p);
// Waits for blockReady, clears it, takes lastStamp and answers true. Answers
// false at once, with blockReady untouched, when a quit is requested, so that
// the run can stop as by Esc.
bool waitForBlock(Program& p);
