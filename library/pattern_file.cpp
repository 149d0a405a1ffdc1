/*
 * Builds the byte layout of pattern and check files, and reads, writes and replaces pattern files
 * on disk. Fixed offsets carry the whole format: the builders fill zeroed arrays at them, and the
 * readers pick the creation text and remark out of the file's tail without parsing chunks. Both
 * writers go through a temporary file: create, write in file order, close, then swap it in, so a
 * failure before the swap costs only the temporary file. Sample data passes through the shared
 * TransferBuffer, so whatever it held before a read or a remark change is lost.
 */
#include "library/pattern_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "frame/exits.h"
#include "frame/program.h"
#include "library/library_files.h"
#include "library/pattern_library.h"
#include "pc/dos.h"
#include "version.h"

namespace {

constexpr uint32_t kRiffSize = kPatternFileSize - 8;
// slotInfoFromTail uses the literal indexes 28 and 79 into this tail, so a change of the layout
// has to stop the build here.
static_assert(kSlotTailSize == 80);
constexpr uint32_t kSampleBytes = kPatternSamples * 2;

// The three fixed texts of every file we write, each within its field's size
// (38, 29 and 60 bytes before the NUL).
constexpr std::string_view kRightsNotice = "(C) Echovane developers, free use";
constexpr std::string_view kMakerText = "Echovane developers\r\nREADME";
constexpr std::string_view kProductText = "Echovane v" EV_VERSION "\r\nhttps://echovane.example/";
static_assert(kRightsNotice.size() <= 38 && kMakerText.size() <= 29 && kProductText.size() <= 60);

// Offsets inside the "LIST" chunk.
constexpr size_t kCopyrightText = 20;
constexpr size_t kMakerAt = 68;
constexpr size_t kProductAt = 106;
constexpr size_t kCreationAt = 176;
constexpr size_t kNameSizeAt = 200;
constexpr size_t kNameAt = 204;
// Offset 255 of the chunk, the last byte of the whole file. In a pattern file it holds the
// remark's length; in a check file it is the closing NUL of the name.
constexpr size_t kLastByte = kListChunkSize - 1;
static_assert(kListOffset + kCreationAt == kCreationTextOffset);
static_assert(kListOffset + kNameAt == kRemarkOffset);
static_assert(kListOffset + kListChunkSize == kPatternFileSize);
static_assert(kWaveHeaderSize + kSampleBytes == kListOffset);

// RIFF numbers are little-endian whatever the host: kRiffSize, 37,156 or 0x9124, is stored as 24
// 91 00 00.
template <size_t N>
void put32(std::array<uint8_t, N>& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
template <size_t N>
void put16(std::array<uint8_t, N>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
// Copies no NUL and checks no bounds. The terminators come from the zeroed array, so a text must
// be shorter than its field.
template <size_t N>
void putText(std::array<uint8_t, N>& bytes, size_t at, std::string_view text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

// Everything of the "LIST" chunk that pattern and check files share.
ListChunk listTemplate(const TimeStamp& creationText, uint32_t nameSize) {
  ListChunk list{};
  putText(list, 0, "LIST");
  put32(list, 4, kListChunkSize - 8);
  putText(list, 8, "INFO");
  putText(list, 12, "ICOP");
  put32(list, 16, 39);
  putText(list, kCopyrightText, kRightsNotice);
  putText(list, 60, "IART");
  put32(list, 64, 30);
  putText(list, kMakerAt, kMakerText);
  putText(list, 98, "ISRC");
  put32(list, 102, 61);
  putText(list, kProductAt, kProductText);
  putText(list, 168, "ICRD");
  // 18 characters of the time stamp and two NULs, which fill 176..195.
  put32(list, 172, 20);
  std::copy(creationText.text.begin(), creationText.text.end(), list.begin() + kCreationAt);
  putText(list, 196, "INAM");
  put32(list, kNameSizeAt, nameSize);
  return list;
}

}  // namespace

WaveHeader waveHeader() {
  WaveHeader header{};
  putText(header, 0, "RIFF");
  put32(header, 4, kRiffSize);
  putText(header, 8, "WAVE");
  putText(header, 12, "fmt ");
  put32(header, 16, 16);
  put16(header, 20, 1);  // PCM
  put16(header, 22, 1);  // mono
  put32(header, 24, kSampleRate);
  put32(header, 28, kSampleRate * 2);
  put16(header, 32, 2);
  put16(header, 34, 16);
  putText(header, 36, "data");
  put32(header, 40, kSampleBytes);
  return header;
}

// The name's 51 bytes are the 32 remark cells and 19 NULs, at 204..254, which leaves 255 as the
// pad byte.
ListChunk patternListChunk(const TimeStamp& creationText, const Remark& remark) {
  ListChunk list = listTemplate(creationText, 51);
  std::copy(remark.cells.begin(), remark.cells.end(), list.begin() + kNameAt);
  // The odd-sized "INAM" is followed by its pad byte, which carries the length.
  list[kLastByte] = std::min<uint8_t>(remark.length, kRemarkCells);
  return list;
}

// 22 characters of text, 3 digits and 26 blanks make 51 bytes; the NUL at 255 is the 52nd. Read as
// a slot's tail, that NUL gives a remark length of 0.
ListChunk checkListChunk(const TimeStamp& creationText, PatternNumber n) {
  ListChunk list = listTemplate(creationText, 52);
  const std::array<char, 3> digits = threeDigits(n);
  putText(list, kNameAt, "Check-file to Pattern-");
  putText(list, kNameAt + 22, std::string_view(digits.data(), digits.size()));
  std::fill_n(list.begin() + kNameAt + 25, 26, uint8_t{' '});
  list[kLastByte] = 0;
  return list;
}

PatternFileBytes patternFileBytes(const int16_t* samples, const TimeStamp& creationText,
                                  const Remark& remark) {
  PatternFileBytes bytes{};
  const WaveHeader header = waveHeader();
  const ListChunk list = patternListChunk(creationText, remark);
  std::copy(header.begin(), header.end(), bytes.begin());
  // Each sample is split low byte first, so -2 becomes FE FF. writePatternFile writes the buffer's
  // memory as it stands, which gives the same bytes on a little-endian machine.
  for (size_t i = 0; i < kPatternSamples; ++i) {
    const auto s = static_cast<uint16_t>(samples[i]);
    bytes[kSamplesOffset + 2 * i] = static_cast<uint8_t>(s);
    bytes[kSamplesOffset + 2 * i + 1] = static_cast<uint8_t>(s >> 8);
  }
  std::copy(list.begin(), list.end(), bytes.begin() + kListOffset);
  return bytes;
}

// "patterns\patt007.wav" becomes "patterns\patt007.tmp".
DosPath temporaryPath(const char* path) {
  DosPath temporary{};
  const std::string_view name(path);
  size_t end = name.size();
  const size_t dot = name.rfind('.');
  const size_t separator = name.find_last_of("\\:");
  // A dot before the last separator belongs to a directory name, so it does not start an
  // extension.
  if (dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator))
    end = dot;
  constexpr std::string_view kExtension = ".tmp";
  // An overlong name is cut so that ".tmp" and the closing NUL still fit.
  end = std::min(end, temporary.size() - 1 - kExtension.size());
  std::copy_n(name.begin(), end, temporary.begin());
  std::copy(kExtension.begin(), kExtension.end(), temporary.begin() + end);
  return temporary;
}

namespace {

// A failure while the temporary file is written: it is closed and deleted,
// the file it was to replace left alone.
[[noreturn]] void discardTemporary(Program& p, uint16_t handle, const char* temporary) {
  pc::Dos& dos = p.pc.dos();
  dos.close(handle);
  dos.remove(temporary);
  exitAfterFileError(p);
}

// The count must fit 16 bits; the largest block here is 37,112 bytes.
void writeOrDiscard(Program& p, uint16_t handle, const void* data, size_t count,
                    const char* temporary) {
  const pc::DosResult wrote = p.pc.dos().write(handle, data, static_cast<uint16_t>(count));
  // DOS reports a full disk as a successful write of fewer bytes, so the count is compared as
  // well.
  if (!wrote.ok() || wrote.value != count) discardTemporary(p, handle, temporary);
}

void closeOrDiscard(Program& p, uint16_t handle, const char* temporary) {
  if (!p.pc.dos().close(handle).ok()) {
    p.pc.dos().remove(temporary);
    exitAfterFileError(p);
  }
}

// The complete temporary file takes the place of `path`: the old file is
// deleted (there may be none), then the new one renamed. DOS's rename
// refuses an existing name, so the deletion comes first.
void putInPlace(Program& p, const char* temporary, const char* path) {
  pc::Dos& dos = p.pc.dos();
  const pc::DosResult removed = dos.remove(path);
  // A missing old file is normal for an empty slot. After another error the old file still stands,
  // so the new one is given up.
  if (!removed.ok() && removed.error != pc::kDosFileNotFound) {
    dos.remove(temporary);
    exitAfterFileError(p);
  }
  // The old file is gone by now, so the temporary file is kept on failure: it is the only copy,
  // and tidyReplacements can still rename it.
  if (!dos.rename(temporary, path).ok()) exitAfterFileError(p);
}

}  // namespace

void writePatternFile(Program& p, const char* path, const TimeStamp& creationText,
                      const Remark& remark, bool (*beforeReplacing)(Program&, PatternNumber),
                      PatternNumber n) {
  const WaveHeader header = waveHeader();
  const ListChunk list = patternListChunk(creationText, remark);
  const DosPath temporary = temporaryPath(path);
  const uint16_t handle = createOrFail(p, temporary.data());
  writeOrDiscard(p, handle, header.data(), header.size(), temporary.data());
  writeOrDiscard(p, handle, transferPattern(p), kSampleBytes, temporary.data());
  writeOrDiscard(p, handle, list.data(), list.size(), temporary.data());
  closeOrDiscard(p, handle, temporary.data());
  if (beforeReplacing && !beforeReplacing(p, n)) {
    p.pc.dos().remove(temporary.data());
    exitAfterFileError(p);
  }
  putInPlace(p, temporary.data(), path);
}

void readPatternSamples(Program& p, const char* path) {
  const uint16_t handle = openOrFail(p, path, pc::OpenMode::Read);
  seekOrFail(p, handle, pc::SeekOrigin::Start, kSamplesOffset);
  // The slot was validated by its size; a file that has shrunk since is a
  // failed read, not a pattern with a silent tail.
  readOrFail(p, handle, transferPattern(p), kSampleBytes);
  closeOrFail(p, handle);
}

// The header is not looked at. tidyReplacements also relies on the size test to tell a complete
// temporary file from a partial one.
std::optional<SlotInfo> readSlotInfo(Program& p, const char* path) {
  pc::Dos& dos = p.pc.dos();
  const pc::DosResult opened = dos.open(path, pc::OpenMode::Read);
  if (!opened.ok()) return std::nullopt;
  const uint16_t handle = opened.value;
  std::array<uint8_t, kSlotTailSize> tail{};
  // Seeking to the end answers the file's size as the new position.
  const pc::DosSeekResult size = dos.seek(handle, pc::SeekOrigin::End, 0);
  bool valid = size.ok() && size.position == kPatternFileSize;
  if (valid) {
    valid = dos.seek(handle, pc::SeekOrigin::Start, kCreationTextOffset).ok();
  }
  if (valid) {
    const pc::DosResult got = dos.read(handle, tail.data(), tail.size());
    valid = got.ok() && got.value == tail.size();
  }
  dos.close(handle);
  if (!valid) return std::nullopt;
  return slotInfoFromTail(tail);
}

SlotInfo slotInfoFromTail(const std::array<uint8_t, kSlotTailSize>& tail) {
  SlotInfo info;
  std::copy_n(tail.begin(), kTimeStampLength, info.creationText.text.begin());
  // 37,112 - 37,084 = 28: the creation text's 20 bytes, then the 8-byte "INAM" header.
  std::copy_n(tail.begin() + 28, kRemarkCells, info.remark.cells.begin());
  // We write only 0..32; a larger length in someone else's file must not let
  // a reader run past the 32 cells.
  info.remark.length = std::min<uint8_t>(tail[79], kRemarkCells);
  return info;
}

void rewriteRemark(Program& p, const char* path, const Remark& remark) {
  // These 52 bytes are the 32 cells, 19 NULs and the length, in the layout of patternListChunk.
  std::array<uint8_t, kPatternFileSize - kRemarkOffset> ending{};
  std::copy(remark.cells.begin(), remark.cells.end(), ending.begin());
  ending.back() = std::min<uint8_t>(remark.length, kRemarkCells);
  // The first 37,112 bytes pass through the TransferBuffer (37,120 bytes),
  // which no transfer uses while the menu edits a remark.
  static_assert(kRemarkOffset <= (kPatternFirstSample + kPatternSamples) * 2);
  // Steps back to the buffer's first sample, as the block needs nearly all of it. The file's
  // samples then start at byte 44 instead of 256, so the buffer holds no usable pattern
  // afterwards.
  auto* kept = reinterpret_cast<uint8_t*>(transferPattern(p) - kPatternFirstSample);
  const uint16_t source = openOrFail(p, path, pc::OpenMode::Read);
  readOrFail(p, source, kept, kRemarkOffset);
  // Closed before putInPlace deletes this same file.
  closeOrFail(p, source);

  const DosPath temporary = temporaryPath(path);
  const uint16_t handle = createOrFail(p, temporary.data());
  writeOrDiscard(p, handle, kept, kRemarkOffset, temporary.data());
  writeOrDiscard(p, handle, ending.data(), ending.size(), temporary.data());
  closeOrDiscard(p, handle, temporary.data());
  putInPlace(p, temporary.data(), path);
}
