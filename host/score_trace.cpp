/*
 * Sits in the chain of event sinks and keeps the scores of a run for three uses: CSV lines, a
 * picture and a summary. Events pass through post, which begins, marks or draws a run and then
 * hands the event on; block scores come through postScores, which updates the run and queues a
 * line. A writer thread takes the lines from a bounded queue, so a slow file need not hold up the
 * caller unless it agrees to wait. The run itself is kept without a lock, while the queue and its
 * counters are shared under the mutex. finish() draws what is left, stops the writer and returns
 * the errors.
 */
#include "host/score_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "charset/cp866.h"
#include "host/audio_host.h"
#include "host/event_json.h"
#include "host/joined.h"
#include "host/output_file.h"
#include "host/score_plot.h"

namespace host {

namespace {

// The picture needs no more stretches than it has pixel columns; a run
// longer than this keeps each stretch's largest score over twice the blocks.
constexpr size_t kMaxStretches = 1u << 16;
// Coincidences marked in the picture per pattern (all are counted).
constexpr size_t kMaxMarks = 4096;

std::string number(uint64_t n) {
  return std::to_string(n);
}

std::string columnName(uint8_t pattern) {
  std::array<char, 8> name{};
  std::snprintf(name.data(), name.size(), "p%03u", unsigned{pattern});
  return name.data();
}

// One run as the picture and the summary need it.
struct Run {
  uint8_t threshold = 0;
  std::vector<PatternSummary> patterns;
  bool started = false;  // a run in progress, not yet drawn
  bool scored = false;   // a block has been seen
  uint64_t firstBlock = 0;
  uint64_t firstSamples = 0;  // where the first block begins
  uint64_t stretchBlocks = 1;
  std::vector<std::vector<uint8_t>> peaks;  // by compared pattern
  std::vector<std::vector<double>> marks;

  void add(const pc::BlockScores& scores) {
    if (!scored) {
      scored = true;
      firstBlock = scores.block;
      // inputSamples counts to the end of the block: a first block ending at 1000 begins at 744.
      // The minimum keeps the unsigned difference from wrapping below zero.
      firstSamples = scores.inputSamples - std::min<uint64_t>(scores.inputSamples, kBlockLength);
    }
    const size_t count = std::min<size_t>(scores.count, patterns.size());
    for (size_t k = 0; k < count; ++k) {
      PatternSummary& p = patterns[k];
      // The first block of the highest score names its time.
      if (scores.score[k] > p.highest || p.highestAt == 0) {
        p.highest = scores.score[k];
        p.highestAt = scores.inputSamples;
      }
    }
    const uint64_t index = (scores.block - firstBlock) / stretchBlocks;
    if (index >= kMaxStretches) {
      // Halve the resolution, keeping each pair's larger score.
      for (auto& row : peaks) {
        // Works in place, since position i is written after 2i and 2i + 1 have been read, or as
        // one of them. The peaks 5, 9, 3 become 9, 3: the odd last one has no partner and moves
        // down alone.
        for (size_t i = 0; i < row.size() / 2; ++i) row[i] = std::max(row[2 * i], row[2 * i + 1]);
        if (row.size() % 2) row[row.size() / 2] = row.back();
        row.resize((row.size() + 1) / 2);
      }
      stretchBlocks *= 2;
      // The block is added again at the new resolution: index 65536 becomes 32768. Going through
      // the highest scores twice does no harm, as an equal score does not replace the first.
      add(scores);
      return;
    }
    for (size_t k = 0; k < count; ++k) {
      auto& row = peaks[k];
      // Stretches skipped by a gap in the block numbers are filled with 0.
      if (row.size() <= index) row.resize(index + 1, 0);
      row[index] = std::max(row[index], scores.score[k]);
    }
  }

  PlotData plot() const {
    PlotData data;
    data.threshold = threshold;
    data.firstSeconds = static_cast<double>(firstSamples) / kCardRate;
    data.stretchSeconds = static_cast<double>(stretchBlocks * kBlockLength) / kCardRate;
    size_t length = 0;
    for (const auto& row : peaks) length = std::max(length, row.size());
    for (size_t k = 0; k < patterns.size(); ++k) {
      PlotRow row;
      row.pattern = patterns[k].pattern;
      row.remark = utf8FromCp866(patterns[k].remark);
      row.peaks = peaks[k];
      // Rows are padded to the longest, because the picture takes its number of stretches from the
      // first row.
      row.peaks.resize(length, 0);
      row.coincidences = marks[k];
      data.rows.push_back(std::move(row));
    }
    return data;
  }

  static constexpr uint64_t kBlockLength = 256;
};

}  // namespace

std::string summaryLine(const PatternSummary& s, uint8_t threshold) {
  return joined("pattern ", number(s.pattern), " (", utf8FromCp866(s.remark), "): highest score ",
                number(s.highest), " at ", decimalSeconds(s.highestAt), " s, ",
                number(s.coincidences), s.coincidences == 1 ? " coincidence" : " coincidences",
                " at /t", number(threshold));
}

std::string summaryJson(const std::vector<PatternSummary>& summary) {
  std::string json = "[";
  for (const PatternSummary& s : summary) {
    // The opening bracket is one character, so a longer text means that an entry already stands
    // before this one.
    if (json.size() > 1) json += ',';
    json += joined("{\"pattern\":", number(s.pattern),
                   ",\"remark\":", jsonString(utf8FromCp866(s.remark)),
                   ",\"highest_score\":", number(s.highest),
                   ",\"highest_input_seconds\":", decimalSeconds(s.highestAt),
                   ",\"coincidences\":", number(s.coincidences), "}");
  }
  return json + "]";
}

// The mutex guards queue, stop and dropped. writeError is set by the writer alone and read by
// finish() after the join. `changed` serves both sides: lines for the writer, and room for a
// caller that waits.
struct ScoreTrace::State {
  ScoreTraceSettings settings;
  pc::EventSink* next = nullptr;
  int fd = -1;
  // False for standard output, which must stay open after the trace is gone.
  bool ownFd = false;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool stop = false;
  uint64_t dropped = 0;
  std::string writeError;
  std::thread writer;

  // The machine's thread alone touches the runs until finish().
  Run run;
  std::vector<std::string> errors;

  void writeLines() {
    // A reader that went away (a closed pipe) is a failed write, not a signal
    // that ends the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !queue.empty() || stop; });
      // Reached with an empty queue only on stop, so lines queued before it are still written.
      if (queue.empty()) return;
      // What has come meanwhile goes in one write.
      std::string text;
      size_t lines = 0;
      for (; !queue.empty(); ++lines) {
        text += queue.front();
        text += '\n';
        queue.pop_front();
      }
      changed.notify_all();
      // The write happens without the lock, so other threads can queue lines or read the counter
      // while the file is slow.
      lock.unlock();
      const bool ok = writeError.empty() && writeAll(fd, text);
      // Saved at once, before taking the lock could change errno.
      const int reason = errno;
      lock.lock();
      if (!ok) {
        // After a first failure the loop goes on emptying the queue and counting its lines without
        // writing, so that a caller waiting for room is not stuck.
        dropped += lines;
        if (writeError.empty())
          writeError = joined("--scores=", *settings.csv, ": ", std::strerror(reason));
      }
    }
  }

  // With mayWait the caller blocks until the queue has room; without it, a line that meets a full
  // queue is dropped and counted.
  void enqueue(std::string line, bool mayWait) {
    if (fd < 0) return;
    std::unique_lock lock(mutex);
    if (mayWait) {
      changed.wait(lock, [this] { return queue.size() < settings.queueLimit || stop; });
    } else if (queue.size() >= settings.queueLimit) {
      ++dropped;
      return;
    }
    // The wait may also have ended by stop; the writer may then be gone, so nothing more is
    // queued.
    if (stop) return;
    queue.push_back(std::move(line));
    changed.notify_all();
  }

  void beginRun(const pc::ProgramEvent& event, bool mayWait) {
    // Discards the run before, so draw() has to come first if that one is still to be shown.
    run = Run{};
    run.threshold = event.threshold;
    std::string header = "block,input_seconds";
    for (const auto& pattern : event.patterns) {
      header += ',' + columnName(pattern.number);
      run.patterns.push_back({pattern.number, pattern.remark, 0, 0, 0});
    }
    run.peaks.resize(event.patterns.size());
    run.marks.resize(event.patterns.size());
    enqueue(std::move(header), mayWait);
  }

  void draw() {
    if (!run.started) return;
    // Cleared first, so a run is drawn once: after a Finish event, the draw in finish() does
    // nothing.
    run.started = false;
    if (!settings.plot) return;
    if (auto error = writeScorePlot(*settings.plot, run.plot())) errors.push_back(*error);
  }
};

ScoreTrace::ScoreTrace(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ScoreTrace> ScoreTrace::open(const ScoreTraceSettings& settings,
                                             pc::EventSink* next, std::string& error) {
  auto state = std::make_unique<State>();
  state->settings = settings;
  state->next = next;
  if (settings.csv) {
    state->fd = openOutput("--scores", *settings.csv, false, error);
    if (state->fd < 0) return nullptr;
    state->ownFd = state->fd != STDOUT_FILENO;
    // The plain pointer stays good when `state` is moved into the trace, as the State itself does
    // not move.
    State* s = state.get();
    s->writer = std::thread([s] { s->writeLines(); });
  }
  return std::unique_ptr<ScoreTrace>(new ScoreTrace(std::move(state)));
}

ScoreTrace::~ScoreTrace() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
    s.changed.notify_all();
  }
  // Not joinable when there is no CSV or finish() has already joined it. Destroying a thread that
  // is still joinable would end the process.
  if (s.writer.joinable()) s.writer.join();
  if (s.ownFd) ::close(s.fd);
}

void ScoreTrace::post(const pc::ProgramEvent& event, bool mayWait) {
  State& s = *state_;
  using Kind = pc::ProgramEvent::Kind;
  switch (event.kind) {
    case Kind::Start:
      // Draws a run that got no Finish event before its data is replaced.
      s.draw();
      s.beginRun(event, mayWait);
      s.run.started = true;
      break;
    // Gets a header and patterns like a started run, but `started` stays false, so no picture is
    // drawn for it.
    case Kind::Refused:
      s.draw();
      s.beginRun(event, mayWait);
      break;
    case Kind::Coincidence:
      // The loop does not stop at a match, so a pattern listed twice counts in both places.
      for (size_t k = 0; k < s.run.patterns.size(); ++k) {
        if (s.run.patterns[k].pattern != event.pattern.number) continue;
        ++s.run.patterns[k].coincidences;
        if (s.run.marks[k].size() < kMaxMarks)
          s.run.marks[k].push_back(static_cast<double>(event.inputSamples) / kCardRate);
      }
      break;
    case Kind::Finish:
      s.draw();
      break;
    case Kind::Exit:
      break;
  }
  if (s.next) s.next->post(event, mayWait);
}

void ScoreTrace::postScores(const pc::BlockScores& scores, bool mayWait) {
  State& s = *state_;
  s.run.add(scores);
  if (s.fd < 0) return;
  std::string line = joined(number(scores.block), ",", decimalSeconds(scores.inputSamples));
  // A score is a byte, so at most three digits; to_chars adds no terminator, hence the append up
  // to `end`.
  std::array<char, 4> digits{};
  for (size_t k = 0; k < scores.count; ++k) {
    const auto [end, ec] =
        std::to_chars(digits.data(), digits.data() + digits.size(), unsigned{scores.score[k]});
    line += ',';
    line.append(digits.data(), end);
  }
  s.enqueue(std::move(line), mayWait);
}

std::vector<std::string> ScoreTrace::finish() {
  State& s = *state_;
  s.draw();
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
    s.changed.notify_all();
  }
  // The join comes before the errors are gathered, since the writer can still fail on its last
  // lines.
  if (s.writer.joinable()) s.writer.join();
  std::vector<std::string> lines = std::move(s.errors);
  s.errors.clear();
  if (!s.writeError.empty()) lines.push_back(s.writeError);
  return lines;
}

bool ScoreTrace::toStandardOutput() const {
  return state_->fd == STDOUT_FILENO;
}

uint64_t ScoreTrace::dropped() const {
  std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

std::vector<PatternSummary> ScoreTrace::summary() const {
  // Without a scored block there is no highest score to report, so the list is empty even if
  // patterns are known.
  if (!state_->run.scored) return {};
  return state_->run.patterns;
}

uint8_t ScoreTrace::threshold() const {
  return state_->run.threshold;
}

}  // namespace host
