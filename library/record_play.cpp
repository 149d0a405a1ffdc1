#include "library/record_play.h"

#include <array>
#include <string_view>

#include "frame/program.h"
#include "library/listing.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "pc/time_bios.h"
#include "soundcard/capture.h"
#include "soundcard/dsp.h"
#include "ui/events.h"
#include "ui/screen.h"

namespace {

constexpr uint8_t kQuestionRow = 44, kQuestionColumn = 46;
constexpr uint8_t kMessageRow = 47, kMessageColumn = 48;
constexpr uint8_t kBarRow = 45, kBarColumn = 45, kBarCells = 30;
constexpr uint8_t kAlert = 0x0C;
constexpr uint8_t kBright = 0x0F;
constexpr uint32_t kProgressStepMicroseconds = 99999;

// A text with the slot's three digits in place of its XXX.
template <size_t N>
std::array<uint8_t, N - 1> withDigits(const char (&pattern)[N], PatternNumber n) {
  std::array<uint8_t, N - 1> text{};
  const std::array<char, 3> digits = threeDigits(n);
  const std::string_view view(pattern, N - 1);
  const size_t at = view.find("XXX");
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(pattern[i]);
  for (size_t i = 0; i < 3; ++i) text[at + i] = static_cast<uint8_t>(digits[i]);
  return text;
}

void blank(Program& p, uint8_t row, uint8_t column, uint16_t count) {
  std::array<uint8_t, 80> spaces;
  spaces.fill(' ');
  writeText(p, spaces.data(), count, row, column, kLightGrey);
}

uint16_t biosTicks(Program& p) {
  return p.pc.read16({0x0040, pc::kBiosTickCount});
}

// The bar has taken the transfer's 3 seconds; the end follows within a frame.
// A card that never reports it is stopped, so the menu goes on either way.
bool waitTransferDone(Program& p) {
  const uint16_t start = biosTicks(p);
  while (p.sound.transferDone == 0) {
    if (static_cast<uint16_t>(biosTicks(p) - start) >= kTransferGraceTicks) {
      stopSoundCard(p);
      return false;
    }
    p.pc.idle();
  }
  return true;
}

void reportSilentCard(Program& p) {
  constexpr std::string_view kSilent = "Sound card gave no end of sound";
  writeText(p, kSilent, kMessageRow, kMessageColumn, kAlert);
  writeText(p, "Press any key", 46, 54, kAlert);
  waitKeyOrClick(p);
  blank(p, kMessageRow, kMessageColumn, kSilent.size());
  blank(p, 46, 54, 13);
}

}  // namespace

void showTransferProgress(Program& p) {
  std::array<uint8_t, kBarCells> empty;
  empty.fill(0xB0);
  writeText(p, empty.data(), kBarCells, kBarRow, kBarColumn, kBright);
  const uint8_t full = kFullBlock;
  for (uint8_t i = 0; i < kBarCells; ++i) {
    writeText(p, &full, 1, kBarRow, static_cast<uint8_t>(kBarColumn + i), kBright);
    discardKeys(p);
    p.pc.timeBios().wait(kProgressStepMicroseconds);
  }
  blank(p, kBarRow, kBarColumn, kBarCells);
}

RecordOutcome recordPattern(Program& p, PatternNumber n) {
  if (p.library.patterns.exists.test(n)) {
    const auto question = withDigits("REPLACE Existing Pattern-XXX ?", n);
    writeText(p, question.data(), question.size(), kQuestionRow, kQuestionColumn, kAlert);
    const Answer answer = askYesNo(p);
    blank(p, kQuestionRow, kQuestionColumn, question.size());
    if (answer == Answer::No) return RecordOutcome::Declined;
  }
  stopSoundCard(p);
  const auto message = withDigits("Pattern-XXX is RECORDING..", n);
  writeText(p, message.data(), message.size(), kMessageRow, kMessageColumn, kBright);
  startPatternTransfer(p, TransferDirection::Record);
  showTransferProgress(p);
  const bool done = waitTransferDone(p);
  blank(p, kMessageRow, kMessageColumn, message.size());
  if (!done) {
    // Half a recording is no pattern: the slot keeps what it had.
    reportSilentCard(p);
    return RecordOutcome::Failed;
  }

  const TimeStamp created = readTimeStamp(p);
  const DosPath path = patternFilePath(n);
  writePatternFile(p, path.data(), created, p.library.patterns.remark(n));
  removeCheckDirectory(p, n);
  loadSlot(p, n);
  return RecordOutcome::Recorded;
}

bool playPattern(Program& p, PatternNumber n) {
  if (!p.library.patterns.exists.test(n)) return false;
  stopSoundCard(p);
  mixerWrite(p, kMixerOutputSwitches, 0x00);
  const DosPath path = patternFilePath(n);
  readPatternSamples(p, path.data());
  const auto message = withDigits("Pattern-XXX is PLAYING...", n);
  writeText(p, message.data(), message.size(), kMessageRow, kMessageColumn, kBright);
  startPatternTransfer(p, TransferDirection::Play);
  showTransferProgress(p);
  const bool done = waitTransferDone(p);
  blank(p, kMessageRow, kMessageColumn, message.size());
  discardKeys(p);
  if (!done) reportSilentCard(p);
  return true;
}
