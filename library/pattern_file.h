// Pattern files: RIFF WAVE files of exactly 37,164 bytes whose every field
// stands at a fixed offset. Readers accept a file by its size alone and read
// at those offsets, so every writer produces the layout byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "library/library_state.h"
#include "library/pattern_library.h"

struct Program;

inline constexpr uint32_t kPatternFileSize = 37164;
inline constexpr size_t kPatternSamples = 18432;
inline constexpr size_t kWaveHeaderSize = 44;
inline constexpr size_t kListChunkSize = 256;
inline constexpr uint32_t kSamplesOffset = 44;
inline constexpr uint32_t kCreationTextOffset = 37084;
inline constexpr uint32_t kRemarkOffset = 37112;
inline constexpr uint32_t kListOffset = 36908;
// TransferBuffer samples 128..18559 hold a pattern's sound.
inline constexpr size_t kPatternFirstSample = 128;

using WaveHeader = std::array<uint8_t, kWaveHeaderSize>;
using ListChunk = std::array<uint8_t, kListChunkSize>;

// The canonical 44-byte PCM header: 18,432 samples, 16-bit mono, 6144 Hz.
WaveHeader waveHeader();
// The "LIST" chunk of a pattern file: creation text and remark filled in.
ListChunk patternListChunk(const TimeStamp& creationText, const Remark& remark);
// The "LIST" chunk of a check file of pattern n: 52-byte "INAM", no pad byte.
ListChunk checkListChunk(const TimeStamp& creationText, PatternNumber n);

using PatternFileBytes = std::array<uint8_t, kPatternFileSize>;
// A whole pattern file as bytes, for tools and tests that make pattern files
// outside the program (the program itself writes from the TransferBuffer).
PatternFileBytes patternFileBytes(const int16_t* samples, const TimeStamp& creationText,
                                  const Remark& remark);

// A file is replaced whole: the new one is written under its temporary name,
// the same name with the extension ".tmp" in the same directory; the old file
// is then deleted and the new one renamed into its place. A failure on the
// way leaves the old file as it was, and an end between the last two steps
// leaves the complete temporary file, which start-up puts in place.
DosPath temporaryPath(const char* path);

// Writes a complete pattern file from TransferBuffer samples 128..18559.
// beforeReplacing, when given, runs once the new file is complete and before
// the old one is deleted: no end of the run can then pair the new pattern
// with what belonged to the old one. When it fails the new file is deleted
// and the program ends through the file error.
void writePatternFile(Program& p, const char* path, const TimeStamp& creationText,
                      const Remark& remark,
                      bool (*beforeReplacing)(Program&, PatternNumber) = nullptr,
                      PatternNumber n = 0);
// Fills TransferBuffer samples 128..18559 from the file's samples. A file that
// cannot be opened, that has become too short, or fails to close ends the
// program through the file error.
void readPatternSamples(Program& p, const char* path);

struct SlotInfo {
  TimeStamp creationText;
  Remark remark;  // a stored length above 32 reads as 32
};
// What a slot shows of a valid file, from the 80 bytes that end it (from
// offset 37,084: creation text, the "INAM" header and text, the last byte).
inline constexpr size_t kSlotTailSize = kPatternFileSize - kCreationTextOffset;
SlotInfo slotInfoFromTail(const std::array<uint8_t, kSlotTailSize>& tail);
// Valid only for a file of exactly 37,164 bytes; reports no error at all.
std::optional<SlotInfo> readSlotInfo(Program& p, const char* path);
// Replaces the remark inside an existing pattern file; the first 37,112 bytes
// stay as they are. The file is replaced whole, its first bytes passing
// through the TransferBuffer.
void rewriteRemark(Program& p, const char* path, const Remark& remark);
