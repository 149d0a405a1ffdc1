#include "library/check_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/exits.h"
#include "frame/program.h"
#include "library/library_files.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "pc/dos.h"

namespace {

void putPair(CheckFileName& name, size_t at, uint8_t bcd) {
  name[at] = static_cast<char>('0' + (bcd >> 4));
  name[at + 1] = static_cast<char>('0' + (bcd & 0x0F));
}

// MMDDhhmm from the clock; a part the clock would not give reads as zeros.
CheckFileName checkFileName(Program& p) {
  CheckFileName name;
  name.fill('0');
  if (const std::optional<pc::RtcDate> date = readClockDate(p)) {
    putPair(name, 0, date->month);
    putPair(name, 2, date->day);
  }
  if (const std::optional<pc::RtcTime> time = readClockTime(p)) {
    putPair(name, 4, time->hours);
    putPair(name, 6, time->minutes);
  }
  return name;
}

// The host's file of that name: the probe goes through DOS, which finds a
// name whatever its case. Only "not there" frees a name; any other answer
// (a file we may not open, a directory of that name) keeps it taken, so an
// existing file is never truncated.
bool nameTaken(Program& p, const DosPath& path) {
  pc::Dos& dos = p.pc.dos();
  const pc::DosResult opened = dos.open(path.data(), pc::OpenMode::Read);
  if (opened.ok()) {
    dos.close(opened.value);
    return true;
  }
  return opened.error != pc::kDosFileNotFound && opened.error != pc::kDosPathNotFound;
}

}  // namespace

DosPath checkFilePath(PatternNumber n, const CheckFileName& name) {
  char file[13] = {};
  std::copy(name.begin(), name.end(), file);
  std::memcpy(file + 8, ".wav", 4);
  return childPath(checkDirectoryPath(n), file);
}

namespace {

constexpr uint64_t kSymbols = 36;  // what an 8.3 name's characters can be, case aside
// Pairs of characters with at least one letter: none of them is a pair of
// the first name's digits, so each counter width names files of its own.
constexpr uint64_t kLetterPairs = kSymbols * kSymbols - 100;

char symbol(uint64_t v) {
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

// Pair i of those with a letter: A0..Z9 first, as the earliest names had
// it, then a digit before a letter, then two letters.
void putLetterPair(CheckFileName& name, size_t at, uint64_t i) {
  if (i < 260) {
    name[at] = static_cast<char>('A' + i / 10);
    name[at + 1] = static_cast<char>('0' + i % 10);
  } else if (i < 520) {
    name[at] = static_cast<char>('0' + (i - 260) / 26);
    name[at + 1] = static_cast<char>('A' + (i - 260) % 26);
  } else {
    name[at] = static_cast<char>('A' + (i - 520) / 26);
    name[at + 1] = static_cast<char>('A' + (i - 520) % 26);
  }
}

// Names whose counter is `pairs` pairs wide: its last pair holds a letter,
// the pairs before it any characters.
constexpr uint64_t namesOfWidth(unsigned pairs) {
  uint64_t count = kLetterPairs;
  for (unsigned i = 1; i < pairs; ++i) count *= kSymbols * kSymbols;
  return count;
}

}  // namespace

const uint64_t kCheckFileNames =
    1 + namesOfWidth(1) + namesOfWidth(2) + namesOfWidth(3) + namesOfWidth(4);

std::optional<CheckFileName> checkFileVariant(const CheckFileName& minuteName, uint64_t k) {
  if (k >= kCheckFileNames) return std::nullopt;
  CheckFileName name = minuteName;
  if (k == 0) return name;
  uint64_t index = k - 1;
  unsigned pairs = 1;
  while (index >= namesOfWidth(pairs)) index -= namesOfWidth(pairs++);
  const uint64_t free = namesOfWidth(pairs) / kLetterPairs;
  putLetterPair(name, 2 * (pairs - 1), index / free);
  uint64_t rest = index % free;
  for (size_t at = 0; at < 2 * (pairs - 1); ++at) {
    name[at] = symbol(rest % kSymbols);
    rest /= kSymbols;
  }
  return name;
}

void prepareCheckDirectories(Program& p, std::span<const PatternNumber> compared) {
  // Failures are normal (the directories exist from earlier runs); a
  // directory really missing shows when its first check file is created.
  p.pc.dos().mkdir("checks");
  for (const PatternNumber n : compared) p.pc.dos().mkdir(checkDirectoryPath(n).data());
}

CheckFileName writeCheckFile(Program& p, PatternNumber n) {
  // Names are taken in order, so the first free one lies past a run of
  // taken ones: doubling steps then halving find it in a few dozen probes
  // however many check files the minute already has. Were every name taken,
  // none would be left that would not overwrite a check file: that ends the
  // program as a file that cannot be created does.
  const CheckFileName minuteName = checkFileName(p);
  auto taken = [&](uint64_t k) {
    return nameTaken(p, checkFilePath(n, *checkFileVariant(minuteName, k)));
  };
  uint64_t free = 0;
  if (taken(0)) {
    uint64_t below = 0;  // a taken name
    free = 1;
    while (taken(free)) {
      if (free == kCheckFileNames - 1) exitAfterFileError(p);
      below = free;
      free = std::min(2 * free, kCheckFileNames - 1);
    }
    while (free - below > 1) {
      const uint64_t middle = below + (free - below) / 2;
      (taken(middle) ? below : free) = middle;
    }
  }
  const CheckFileName name = *checkFileVariant(minuteName, free);
  const TimeStamp created = readTimeStamp(p);

  // One snapshot: the write position read once and the ring copied before
  // any further interrupt point can let the capture overwrite its oldest block.
  const size_t oldest = ringPosition(p) % kRingSamples;
  std::copy_n(ringSamples(p), kRingSamples, p.library.ringSnapshot.begin());
  const int16_t* snapshot = p.library.ringSnapshot.data();

  const DosPath path = checkFilePath(n, name);
  const WaveHeader header = waveHeader();
  const ListChunk list = checkListChunk(created, n);
  const uint16_t handle = createOrFail(p, path.data());
  writeOrFail(p, handle, header.data(), header.size());
  writeOrFail(p, handle, snapshot + oldest, (kRingSamples - oldest) * 2);
  if (oldest != 0) writeOrFail(p, handle, snapshot, oldest * 2);
  writeOrFail(p, handle, list.data(), list.size());
  closeOrFail(p, handle);
  return name;
}
