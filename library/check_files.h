// Check files: the last three seconds of input saved at a coincidence as
// checks\checkXXX\MMDDhhmm.wav, in the pattern file layout. A later check
// file of the same pattern in the same minute puts a counter in place of the
// month's two digits: A0 .. Z9 first (A0DDhhmm.wav, A1DDhhmm.wav, ...), then
// the other pairs that hold a letter. Past those the counter takes the day's
// digits as well, then the hour's, then the minute's, so the rightmost parts
// stay readable as long as they can, and no check file is ever overwritten.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "library/library_state.h"
#include "library/listing.h"
#include "library/pattern_library.h"

struct Program;

// Creates "checks" and checks\checkXXX of every compared pattern; failures
// are ignored, a missing directory shows at its first check file.
void prepareCheckDirectories(Program& p, std::span<const PatternNumber> compared);
// The names a minute offers, its first included: far more than any run can
// fill, at any rate of coincidences and any number of runs in one minute.
extern const uint64_t kCheckFileNames;
// Name k of the minute whose first name is minuteName: k = 0 is minuteName
// itself, k = 1..260 carry the counters A0..Z9; nothing from kCheckFileNames.
std::optional<CheckFileName> checkFileVariant(const CheckFileName& minuteName, uint64_t k);
// checks\checkXXX\NAME.wav of pattern n.
DosPath checkFilePath(PatternNumber n, const CheckFileName& name);
// Writes one snapshot of the SampleRing, oldest first, for pattern n and
// answers the file's name: the first of the minute's names that no file in
// the pattern's check directory has yet, taking the names in use as a run
// from the first (any gap past them is not looked for).
CheckFileName writeCheckFile(Program& p, PatternNumber n);
