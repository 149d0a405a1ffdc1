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

std::optional<CheckFileName> checkFileVariant(const CheckFileName& minuteName, unsigned k) {
  if (k > kCheckFileCounters) return std::nullopt;
  CheckFileName name = minuteName;
  if (k > 0) {
    name[0] = static_cast<char>('A' + (k - 1) / 10);
    name[1] = static_cast<char>('0' + (k - 1) % 10);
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
  // The first free one of the minute's names. With every one of them taken
  // there is no name left that would not overwrite an earlier check file:
  // that ends the program as a file that cannot be created does.
  const CheckFileName minuteName = checkFileName(p);
  std::optional<CheckFileName> free;
  for (unsigned k = 0; k <= kCheckFileCounters && !free; ++k) {
    const CheckFileName candidate = *checkFileVariant(minuteName, k);
    if (!nameTaken(p, checkFilePath(n, candidate))) free = candidate;
  }
  if (!free) exitAfterFileError(p);
  const CheckFileName name = *free;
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
