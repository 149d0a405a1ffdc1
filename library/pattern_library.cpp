#include "library/pattern_library.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "frame/exits.h"
#include "frame/program.h"
#include "library/library_files.h"
#include "library/pattern_file.h"
#include "pc/dos.h"
#include "ui/event_word.h"
#include "ui/screen.h"
#include "ui/screen_texts.h"

namespace {

DosPath formatPath(const char* prefix, PatternNumber n, const char* suffix) {
  DosPath path{};
  std::snprintf(path.data(), path.size(), "%s%03u%s", prefix, unsigned{n}, suffix);
  return path;
}

}  // namespace

Remark defaultRemark(PatternNumber n) {
  Remark remark;
  const std::array<char, 3> digits = threeDigits(n);
  std::memcpy(remark.cells.data(), "Pattern-", 8);
  std::memcpy(remark.cells.data() + 8, digits.data(), digits.size());
  remark.length = 11;
  return remark;
}

PatternLibrary::PatternLibrary() {
  for (size_t i = 0; i < kSlotCount; ++i) {
    remarks[i] = defaultRemark(static_cast<PatternNumber>(i + 1));
  }
}

std::array<char, 3> threeDigits(PatternNumber n) {
  return {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
          static_cast<char>('0' + n % 10)};
}

DosPath patternFilePath(PatternNumber n) {
  return formatPath("patterns\\patt", n, ".wav");
}
DosPath checkDirectoryPath(PatternNumber n) {
  return formatPath("checks\\check", n, "");
}

DosPath childPath(const DosPath& directory, std::string_view name) {
  DosPath path = directory;
  size_t at = std::strlen(path.data());
  if (at + 1 < path.size()) path[at++] = '\\';
  for (const char c : name) {
    if (at + 1 >= path.size()) break;
    path[at++] = c;
  }
  path[at] = '\0';
  return path;
}

bool loadSlot(Program& p, PatternNumber n) {
  PatternLibrary& library = p.library.patterns;
  library.creationText(n) = TimeStamp{};
  library.remark(n) = defaultRemark(n);
  const std::optional<SlotInfo> info = readSlotInfo(p, patternFilePath(n).data());
  if (!info) {
    library.exists.clear(n);
    library.selected.clear(n);
    return false;
  }
  library.creationText(n) = info->creationText;
  library.remark(n) = info->remark;
  library.exists.set(n);
  if (library.selected.count() < kMaxSelected) library.selected.set(n);
  return true;
}

namespace {

// A slot's temporary file, "pattNNN.tmp" of any case, by its slot.
std::optional<PatternNumber> temporarySlot(const char* name) {
  const char* digits = name + 4;
  for (int i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(digits[i]))) return std::nullopt;
  }
  const unsigned n =
      unsigned(digits[0] - '0') * 100 + unsigned(digits[1] - '0') * 10 + unsigned(digits[2] - '0');
  if (n < 1 || n > kSlotCount) return std::nullopt;
  return static_cast<PatternNumber>(n);
}

// A run that ended between deleting a slot's old file and renaming the new
// one left a complete temporary file and no slot file: that rename is
// completed. Every other temporary file is what an end cut short (partial,
// or beside the slot file it was to replace) and is deleted, so that it can
// never fill the slot later.
void tidyReplacements(Program& p) {
  pc::Dos& dos = p.pc.dos();
  std::array<PatternNumber, kSlotCount> pending{};
  size_t count = 0;
  pc::FindData found;
  for (pc::DosResult r = dos.findFirst("patterns\\patt???.tmp", 0, found);
       r.ok() && count < pending.size(); r = dos.findNext(found)) {
    if (const std::optional<PatternNumber> n = temporarySlot(found.name)) pending[count++] = *n;
  }
  for (size_t i = 0; i < count; ++i) {
    const DosPath path = patternFilePath(pending[i]);
    const DosPath temporary = temporaryPath(path.data());
    const pc::DosResult slot = dos.open(path.data(), pc::OpenMode::Read);
    if (slot.ok()) dos.close(slot.value);
    const bool slotFree = !slot.ok() && slot.error == pc::kDosFileNotFound;
    // DOS's rename refuses an existing name: a slot file that is there stays.
    if (slotFree && readSlotInfo(p, temporary.data()) &&
        dos.rename(temporary.data(), path.data()).ok()) {
      continue;
    }
    dos.remove(temporary.data());
  }
}

}  // namespace

void scanLibrary(Program& p) {
  // Normally the directory is there already; without it every slot is empty.
  p.pc.dos().mkdir("patterns");
  tidyReplacements(p);
  for (unsigned n = 1; n <= kSlotCount; ++n) {
    const auto number = static_cast<PatternNumber>(n);
    // Check files of an empty slot belong to a pattern that is gone; one that
    // resists is left for the slot's next recording or erasing to report.
    if (!loadSlot(p, number)) removeCheckFiles(p, number);
  }
}

bool selectOrdered(Program& p, std::span<const PatternNumber> list, PatternNumber* missing) {
  if (list.empty()) return true;
  p.library.patterns.selected.clearAll();
  for (const PatternNumber n : list) {
    if (n == 0 || !loadSlot(p, n)) {
      if (missing) *missing = n;
      return false;
    }
  }
  return true;
}

void orderedPatternError(Program& p, PatternNumber missing) {
  clearTextScreen(p);
  for (const FixedText& text : kOrderedPatternErrorTexts) writeFixedText(p, text);
  reportExit(p, ExitReason::MissingPattern, {}, missing);
  hidePointer(p);
  waitKeyOrClick(p);
  exitRestoring(p, 0);
}

PatternList selectedAscending(Program& p) {
  SlotSet& selected = p.library.patterns.selected;
  PatternList list;
  for (unsigned n = 1; n <= kSlotCount; ++n) {
    const auto number = static_cast<PatternNumber>(n);
    if (!selected.test(number)) continue;
    // Without MMX only one pattern can be compared in time, so only the
    // lowest mark is kept, and the others are gone for good.
    if (!p.hw.mmxPresent && list.count == 1) {
      selected.clear(number);
    } else if (list.count < kMaxSelected) {
      list.numbers[list.count++] = number;
    }
  }
  return list;
}

bool toggleMark(Program& p, PatternNumber n) {
  PatternLibrary& library = p.library.patterns;
  if (!library.exists.test(n)) return false;
  if (library.selected.test(n)) {
    library.selected.clear(n);
    return true;
  }
  if (library.selected.count() < kMaxSelected) {
    library.selected.set(n);
    return true;
  }
  writeFixedText(p, kMarkLimitText);
  writeFixedText(p, kMarkLimitKey);
  waitKeyOrClick(p);
  blankText(p, kMarkLimitText);
  blankText(p, kMarkLimitKey);
  return false;
}

bool erasePattern(Program& p, PatternNumber n) {
  if (!p.library.patterns.exists.test(n)) return false;
  writeWithNumber(p, kEraseQuestion, n);
  const bool yes = askYesNo(p) == Answer::Yes;
  blankText(p, kEraseQuestion);
  if (!yes) return false;
  // A temporary file left by an earlier end would otherwise fill the slot
  // again at the next start; the pattern file goes last, so an end on the
  // way leaves the pattern rather than its leftovers.
  const DosPath path = patternFilePath(n);
  p.pc.dos().remove(temporaryPath(path.data()).data());
  removeCheckDirectory(p, n);
  removeOrFail(p, path.data());
  loadSlot(p, n);
  return true;
}

void saveRemark(Program& p, PatternNumber n) {
  // The remark of an empty slot stays in memory until the slot is recorded.
  if (!p.library.patterns.exists.test(n)) return;
  rewriteRemark(p, patternFilePath(n).data(), p.library.patterns.remark(n));
  loadSlot(p, n);
}

bool removeCheckFiles(Program& p, PatternNumber n) {
  pc::Dos& dos = p.pc.dos();
  const DosPath directory = checkDirectoryPath(n);
  const pc::DosResult removed = dos.rmdir(directory.data());
  if (removed.ok() || removed.error == pc::kDosPathNotFound ||
      removed.error == pc::kDosFileNotFound) {
    return true;
  }
  const DosPath pattern = childPath(directory, "*.*");
  // Each search starts afresh after a deletion, so no file is skipped however
  // the directory reorders; a file that resists deletion stops it.
  pc::FindData found;
  while (dos.findFirst(pattern.data(), 0, found).ok()) {
    if (!dos.remove(childPath(directory, found.name).data()).ok()) return false;
  }
  return dos.rmdir(directory.data()).ok();
}

void removeCheckDirectory(Program& p, PatternNumber n) {
  if (!removeCheckFiles(p, n)) exitAfterFileError(p);
}
