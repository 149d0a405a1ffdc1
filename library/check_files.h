// Check files: the last three seconds of input saved at a coincidence as
// checks\checkXXX\MMDDhhmm.wav, in the pattern file layout. A later check
// file of the same pattern in the same minute puts a counter A0, A1 ... Z9 in
// place of the month's two digits (A0DDhhmm.wav, A1DDhhmm.wav, ...): the day,
// hour and minute stay readable, and no check file is ever overwritten.
#pragma once

#include <optional>
#include <span>

#include "library/library_state.h"
#include "library/listing.h"
#include "library/pattern_library.h"

struct Program;

// Creates "checks" and checks\checkXXX of every compared pattern; failures
// are ignored, a missing directory shows at its first check file.
void prepareCheckDirectories(Program& p, std::span<const PatternNumber> compared);
// The names a minute offers after its first: A0 .. Z9.
inline constexpr unsigned kCheckFileCounters = 260;
// Name k of the minute whose first name is minuteName: k = 0 is minuteName
// itself, k = 1..260 carry the counters A0..Z9; nothing past them.
std::optional<CheckFileName> checkFileVariant(const CheckFileName& minuteName, unsigned k);
// checks\checkXXX\NAME.wav of pattern n.
DosPath checkFilePath(PatternNumber n, const CheckFileName& name);
// Writes one snapshot of the SampleRing, oldest first, for pattern n and
// answers the file's name: the first of the minute's names that no file in
// the pattern's check directory has yet.
CheckFileName writeCheckFile(Program& p, PatternNumber n);
