// Check files: the last three seconds of input saved at a coincidence as
// checks\checkXXX\MMDDhhmm.wav, in the pattern file layout.
#pragma once

#include <span>

#include "library/library_state.h"
#include "library/listing.h"

struct Program;

// Creates "checks" and checks\checkXXX of every compared pattern; failures
// are ignored, a missing directory shows at its first check file.
void prepareCheckDirectories(Program& p, std::span<const PatternNumber> compared);
// Writes one snapshot of the SampleRing, oldest first, for pattern n and
// answers the file's name.
CheckFileName writeCheckFile(Program& p, PatternNumber n);
