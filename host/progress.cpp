/*
 * Formats how far a scan has come and redraws that line from a thread of its own. The thread
 * starts with the ProgressLine object, pulls a fresh sample through the callback for each drawing,
 * and sleeps in between on a condition variable, so that destruction can wake it at once.
 */
#include "host/progress.h"

#include <cmath>
#include <cstdio>

#include "host/audio_host.h"

namespace host {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

// Whole seconds, rounded down; hours appear only when needed: 125 seconds give 2:05, 3725 give
// 1:02:05.
std::string clock(uint64_t samples) {
  const uint64_t seconds = samples / kCardRate;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

std::string progressText(const ProgressSample& sample, std::chrono::duration<double> elapsed) {
  std::string text;
  char part[64];
  if (sample.length > 0) {
    // A looping file goes round again: the share is of the current round.
    const uint64_t inRound =
        sample.played > sample.length ? sample.played % sample.length : sample.played;
    // With a length of 1000, 1000 played shows 100%, not 0%, and 2500 shows 50%.
    std::snprintf(part, sizeof part, "%3d%% ", static_cast<int>(100 * inRound / sample.length));
    text += part;
    text += clock(sample.played) + " of " + clock(sample.length) + " scanned";
  } else {
    text += clock(sample.played) + " scanned";
  }
  std::snprintf(part, sizeof part, ", %llu coincidence%s",
                static_cast<unsigned long long>(sample.coincidences),
                sample.coincidences == 1 ? "" : "s");
  text += part;
  // Counts all rounds of a looping file: 600 seconds scanned in 4 give 150x.
  const double scanned = static_cast<double>(sample.played) / kCardRate;
  if (elapsed.count() > 0 && scanned > 0) {
    std::snprintf(part, sizeof part, ", %.0fx real time", std::round(scanned / elapsed.count()));
    text += part;
  }
  return text;
}

ProgressLine::ProgressLine(ErrorOutput& errors, std::function<ProgressSample()> sample)
    : errors_(errors), sample_(std::move(sample)), start_(std::chrono::steady_clock::now()) {
  // Started last, when the members that run() uses are ready.
  thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() {
  {
    // Set under the mutex, so the thread cannot miss it between testing the flag and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the line is cleared, or a last drawing could put it back.
  thread_.join();
  errors_.clearProgress();
}

void ProgressLine::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Runs on this thread with the mutex held, so the callback must be fit to be called from here.
    errors_.progress(progressText(sample_(), std::chrono::steady_clock::now() - start_));
    wake_.wait_for(lock, kInterval, [this] { return stopping_; });
  }
}

}  // namespace host
