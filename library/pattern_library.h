// The pattern library: the 255 slots, their marks for comparison, and the
// operations that keep the in-memory picture in step with the files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "library/library_state.h"

struct Program;

// Names of a slot's files, in DOS form, NUL-terminated.
using DosPath = std::array<char, 40>;

// The slot number in exactly three decimal digits: slot 7 is "007".
std::array<char, 3> threeDigits(PatternNumber n);
DosPath patternFilePath(PatternNumber n);     // patterns\pattXXX.wav
DosPath checkDirectoryPath(PatternNumber n);  // checks\checkXXX
// directory\name; a name that does not fit is cut short, never overrun.
DosPath childPath(const DosPath& directory, std::string_view name);

// (Re)reads slot n from its file; marks a valid slot while fewer than 12 are
// marked. Answers whether the slot holds a valid pattern.
bool loadSlot(Program& p, PatternNumber n);
// Start-up: creates "patterns" (a failure is ignored), puts in place the
// complete temporary file of a slot whose file a replacement had deleted,
// and loads slots 1..255.
void scanLibrary(Program& p);
// /p: the selection becomes exactly the listed slots; false at the first
// listed slot that is not valid, which `missing` (if given) is set to.
bool selectOrdered(Program& p, std::span<const PatternNumber> list,
                   PatternNumber* missing = nullptr);
// A slot listed with /p does not load, or /i finds nothing selected: the two
// lines on a cleared text screen, a key or click, then the restoring exit.
// `missing`: the slot /p listed (0: nothing was selected).
[[noreturn]] void orderedPatternError(Program& p, PatternNumber missing);
// The selected slots in ascending order. Without MMX only the lowest one
// stays selected, and the other marks are removed for good.
PatternList selectedAscending(Program& p);
// Main-menu actions. Each answers whether the pattern list must be redrawn.
bool toggleMark(Program& p, PatternNumber n);
bool erasePattern(Program& p, PatternNumber n);
// Ends a remark edit: the slot's remark goes into its file, if it has one.
void saveRemark(Program& p, PatternNumber n);
// Deletes checks\checkXXX with its files; nothing happens when it is missing.
// removeCheckFiles answers false where a file or the directory resisted;
// removeCheckDirectory ends the program through the file error then.
bool removeCheckFiles(Program& p, PatternNumber n);
void removeCheckDirectory(Program& p, PatternNumber n);
