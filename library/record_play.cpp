#include "library/record_play.h"

#include <array>
#include <string_view>

#include "frame/program.h"
#include "library/listing.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "pc/bios_data_area.h"
#include "pc/time_bios.h"
#include "soundcard/capture.h"
#include "soundcard/dsp.h"
#include "ui/event_word.h"
#include "ui/screen.h"
#include "ui/screen_texts.h"

namespace {

// Over the bar's 30 cells this makes 2,999,970 microseconds, just under 3 seconds.
constexpr uint32_t kProgressStepMicroseconds = 99999;

// count must not exceed 80, the size of the buffer.
void blank(Program& p, uint8_t row, uint8_t column, uint16_t count) {
  std::array<uint8_t, 80> spaces;
  spaces.fill(' ');
  writeText(p, spaces.data(), count, row, column, kMessageBlankColour);
}

uint16_t biosTicks(Program& p) {
  return p.pc.read16(pc::kBiosTickCount);
}

// The bar has taken the transfer's 3 seconds; the end follows within a frame.
// A card that never reports it is stopped, so the menu goes on either way.
bool waitTransferDone(Program& p) {
  const uint16_t start = biosTicks(p);
  while (p.sound.transferDone == 0) {
    // The 16-bit difference stays right when the count wraps: from 0xFFF0 to 0x0014 is 36 ticks,
    // which ends the wait.
    if (static_cast<uint16_t>(biosTicks(p) - start) >= kTransferGraceTicks) {
      stopSoundCard(p);
      return false;
    }
    p.pc.idle();
  }
  return true;
}

void reportSilentCard(Program& p) {
  writeFixedText(p, kSilentCardText);
  writeFixedText(p, kSilentCardKey);
  waitKeyOrClick(p);
  blankText(p, kSilentCardText);
  blankText(p, kSilentCardKey);
}

}  // namespace

void showTransferProgress(Program& p) {
  std::array<uint8_t, kBarCells> empty;
  empty.fill(0xB0);
  writeText(p, empty.data(), kBarCells, kBarRow, kBarColumn, kBarColour);
  const uint8_t full = kFullBlock;
  for (uint8_t i = 0; i < kBarCells; ++i) {
    writeText(p, &full, 1, kBarRow, static_cast<uint8_t>(kBarColumn + i), kBarColour);
    discardKeys(p);
    p.pc.timeBios().wait(kProgressStepMicroseconds);
  }
  blank(p, kBarRow, kBarColumn, kBarCells);
}

RecordOutcome recordPattern(Program& p, PatternNumber n) {
  if (p.library.patterns.exists.test(n)) {
    writeWithNumber(p, kReplaceQuestion, n);
    const Answer answer = askYesNo(p);
    blankText(p, kReplaceQuestion);
    if (answer == Answer::No) return RecordOutcome::Declined;
  }
  stopSoundCard(p);
  writeWithNumber(p, kRecordingText, n);
  startPatternTransfer(p, TransferDirection::Record);
  showTransferProgress(p);
  const bool done = waitTransferDone(p);
  blankText(p, kRecordingText);
  if (!done) {
    // Half a recording is no pattern: the slot keeps what it had.
    reportSilentCard(p);
    return RecordOutcome::Failed;
  }

  const TimeStamp created = readTimeStamp(p);
  const DosPath path = patternFilePath(n);
  // The old check files go once the new sound is safely on disk and before
  // it takes the slot, so they never stay beside the new pattern.
  writePatternFile(p, path.data(), created, p.library.patterns.remark(n), removeCheckFiles, n);
  loadSlot(p, n);
  return RecordOutcome::Recorded;
}

bool playPattern(Program& p, PatternNumber n) {
  if (!p.library.patterns.exists.test(n)) return false;
  stopSoundCard(p);
  mixerWrite(p, kMixerOutputSwitches, 0x00);
  const DosPath path = patternFilePath(n);
  readPatternSamples(p, path.data());
  writeWithNumber(p, kPlayingText, n);
  startPatternTransfer(p, TransferDirection::Play);
  showTransferProgress(p);
  const bool done = waitTransferDone(p);
  blankText(p, kPlayingText);
  // Keys typed during the final wait go too, or one could dismiss the silent-card message at once.
  discardKeys(p);
  if (!done) reportSilentCard(p);
  // True means the slot was not empty, even when the card never reported the end.
  return true;
}
