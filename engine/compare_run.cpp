#include "engine/compare_run.h"

#include <span>

#include "engine/compare_step.h"
#include "engine/kernels.h"
#include "engine/pattern_image.h"
#include "engine/performance_test.h"
#include "engine/score.h"
#include "engine/slope_bits.h"
#include "frame/program.h"
#include "library/check_files.h"
#include "library/listing.h"
#include "library/pattern_library.h"
#include "library/run_events.h"
#include "pc/key_codes.h"
#include "soundcard/capture.h"
#include "soundcard/mixer.h"
#include "soundcard/timing.h"
#include "ui/compare_screen.h"
#include "ui/event_word.h"
#include "ui/screen.h"
#include "ui/screen_texts.h"

namespace {

// The block counter's value at which the clock is read and shown.
constexpr uint8_t kTimeRefreshBlock = 121;

using pc::kScanDown, pc::kScanF5, pc::kScanUp;

std::span<const PatternNumber> comparedPatterns(const EngineState& engine) {
  return {engine.comparedList.data(), engine.comparedCount};
}

// Shows which pattern cannot be used and why, and waits for the user.
CompareOutcome refuse(Program& p, PatternNumber n) {
  for (const FixedText& text : kRefusalTexts) writeWithNumber(p, text, n);
  hidePointer(p);
  waitKeyOrClick(p);
  clearDisplayMemory(p);
  showPointer(p);
  return CompareOutcome::Refused;
}

// Steps 1..7 of the start: the compared list, its images and the step.
// Answers the first refused pattern, or 0 when all are accepted.
PatternNumber prepareRun(Program& p, bool immediate) {
  EngineState& engine = p.engine;
  // From the menu the pointer is shown and is hidden for the run. After
  // start-up it was never shown: hiding it once more would leave the driver's
  // counter one short, and the menu's single show after the run would not
  // bring the pointer back.
  if (!immediate) hidePointer(p);
  clearDisplayMemory(p);
  writeFixedText(p, kPleaseWaitText);
  buildMatchTable(engine.matchTable);
  discardKeys(p);

  const PatternList list = selectedAscending(p);
  engine.comparedCount = list.count;
  std::copy(list.begin(), list.end(), engine.comparedList.begin());
  for (uint8_t k = 0; k < engine.comparedCount; ++k) {
    if (!preparePattern(p, engine.comparedList[k], k + 1u)) return engine.comparedList[k];
  }

  const bool mmx = p.hw.mmxPresent != 0;
  engine.currentKernel = compareStepFor(engine.comparedCount, mmx);
  // The fastest kernel for this many patterns (measured once, on copies);
  // the FFT kernel builds its delay line from the window here, not in the
  // run's first block.
  engine.runKernel = chooseRunKernel(p, engine.comparedCount, false);
  engine.kernel = kernelOf(engine.runKernel, engine.comparedCount);
  if (engine.runKernel == KernelKind::Fft) prepareFftKernel(engine, engine.comparedCount);
  return 0;
}

// The zero slope bits of a refused pattern's image, which prepareRun left in
// its slot.
uint16_t zeroBitsOf(const EngineState& engine, PatternNumber n) {
  for (uint8_t k = 0; k < engine.comparedCount; ++k)
    if (engine.comparedList[k] == n) return countZeroBits(engine.matchTable, engine.slot(k + 1u));
  return 0;
}

void stopRun(Program& p) {
  pauseSoundCard(p);
  setStandardTimer(p);
  p.pc.sti();
  logRunFinish(p);
  reportRunFinish(p);
}

// Steps 3..6 of a pass: the block counter, the time, the diagram and the speed.
void blockTail(Program& p) {
  UiState& ui = p.ui;
  const bool scrolling = p.settings.scrolling;
  uint8_t c;
  if (scrolling) {
    c = static_cast<uint8_t>(ui.scrollPos);
  } else {
    c = --ui.refreshCounter;
  }
  if (c == kTimeRefreshBlock) {
    p.library.currentTime = readTimeStamp(p);
    writeCurrentTimeField(p);
  }
  if (scrolling) {
    drawDiagramColumn(p);
    c = static_cast<uint8_t>(ui.scrollPos);
  }
  if (c % 16 == 2) writePerformanceField(p, speedPercent(p));
}

}  // namespace

bool handleRunKey(Program& p, uint16_t key) {
  Settings& s = p.settings;
  const uint8_t character = static_cast<uint8_t>(key);
  const uint8_t scan = static_cast<uint8_t>(key >> 8);
  if (character == 0) {
    switch (scan) {
      case kScanUp:
        if (s.threshold < kMaxScore) {
          ++s.threshold;
          writeThresholdField(p);
        }
        break;
      case kScanDown:
        if (s.threshold > 0) {
          --s.threshold;
          writeThresholdField(p);
        }
        break;
      case kScanF5:
        refreshCompareScreen(p);
        break;
      default:
        break;
    }
    return false;
  }
  switch (character) {
    case '>':
    case '.':
      if (s.volume < kMaxVolume) {
        ++s.volume;
        applyMixerSettings(p);
        writeVolumeField(p);
      }
      break;
    case '<':
    case ',':
      if (s.volume > 0) {
        --s.volume;
        applyMixerSettings(p);
        writeVolumeField(p);
      }
      break;
    case 'C':
    case 'c':
      s.checkFiles = !s.checkFiles;
      writeCheckFilesField(p);
      break;
    case 'A':
    case 'a':
      s.autoExit = !s.autoExit;
      writeAutoExitField(p);
      break;
    case 'G':
    case 'g':
      s.scrolling = !s.scrolling;
      break;
    case pc::kCharEsc:
      return true;
    default:
      break;
  }
  return false;
}

CompareOutcome runComparison(Program& p, bool immediate) {
  EngineState& engine = p.engine;
  if (immediate) setGraphicsScreen(p);

  if (const PatternNumber refused = prepareRun(p, immediate); refused != 0) {
    reportRefusal(p, refused, zeroBitsOf(engine, refused));
    return refuse(p, refused);
  }

  // Created whether check files are on or not: C may turn them on mid-run.
  prepareCheckDirectories(p, comparedPatterns(engine));
  clearScores(engine);
  p.library.startTime = readTimeStamp(p);
  logRunStart(p, comparedPatterns(engine));
  reportRunStart(p);
  setPreciseTimer(p);
  drawCompareScreen(p);
  startBlockCapture(p);
  p.sound.blockReady = 0;

  // A quit request (window closed, a signal, the end of an input file) ends
  // the wait and stops the run as Esc would, so the listing is complete.
  while (waitForBlock(p)) {
    // The newest block the handler took is the one compared; read before the
    // step, whose screen writes may let the next block in.
    engine.runBlock = p.sound.blocksCaptured - 1;
    engine.currentKernel(p);
    blockTail(p);
    if (const std::optional<uint16_t> key = peekKey(p)) {
      discardKeys(p);
      if (handleRunKey(p, *key)) break;
    }
  }
  stopRun(p);
  return CompareOutcome::Esc;
}
