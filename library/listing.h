// The listing log "listing.lst" and the time stamps read from the real-time
// clock. Every record begins with its line break, so the file never ends with
// one; each record opens the file, appends itself with one write and closes
// it. Control codes in a remark are written as blanks.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "library/library_state.h"
#include "pc/time_bios.h"

struct Program;

// A check file's name MMDDhhmm, without its extension.
using CheckFileName = std::array<char, 8>;

// Reads the clock into the 18-character form "16:13  27 May 2000". A time or
// date that stays busy through every retry is shown as "--:--" or as
// "-- --- ----"; a month outside 1..12 as "???".
TimeStamp readTimeStamp(Program& p);
// The same form from clock readings in BCD; an empty one reads as dashes.
TimeStamp formatTimeStamp(const std::optional<pc::RtcTime>& time,
                          const std::optional<pc::RtcDate>& date);
// The run's record: three line breaks, "Start at" with startTime, and the
// remark of each compared pattern (in the given, ascending order).
void logRunStart(Program& p, std::span<const PatternNumber> compared);
// One coincidence of pattern n at currentTime; checkName is written when
// check files are on.
void logCoincidence(Program& p, PatternNumber n, const CheckFileName& checkName);
// "Finish at" with currentTime.
void logRunFinish(Program& p);
