// Every block's scores of a run, for choosing a threshold: a CSV trace
// (--scores=FILE, or - for standard output), a picture at each run's end
// (--plot=FILE.png), and the run's summary (each pattern's highest score,
// where it lies and its coincidences) for standard error and the exit record.
//
//   block,input_seconds,p003,p128
//   0,0.041667,12,30
//
// A run starts with its header line, a refused one writes only that. The
// machine's thread hands lines over and a host thread writes them, as the
// event record does: a full queue makes the machine wait in fast time and
// drops the line in real time, counted for the exit record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"

namespace host {

inline constexpr size_t kScoreQueue = 4096;

struct ScoreTraceSettings {
  std::optional<std::string> csv;   // the trace's file, "-" for standard output
  std::optional<std::string> plot;  // the picture's file
  size_t queueLimit = kScoreQueue;
};

struct PatternSummary {
  uint8_t pattern = 0;
  std::string remark;      // code page 866
  uint8_t highest = 0;     // the highest score of the run
  uint64_t highestAt = 0;  // where its first block ends, in samples as input_seconds counts
  uint32_t coincidences = 0;
};

// "pattern 2 (Door bell): highest score 40 at 14.041667 s, 1 coincidence at /t31"
std::string summaryLine(const PatternSummary& summary, uint8_t threshold);
// The exit record's "summary" member: [{"pattern":2,...},...].
std::string summaryJson(const std::vector<PatternSummary>& summary);

class ScoreTrace : public pc::EventSink, public pc::ScoreSink {
 public:
  // Opens the trace's file (emptied) and starts its writer; nothing, with
  // `error` set, when it cannot be opened. Every event goes on to `next`.
  static std::unique_ptr<ScoreTrace> open(const ScoreTraceSettings& settings, pc::EventSink* next,
                                          std::string& error);
  ~ScoreTrace() override;

  void post(const pc::ProgramEvent& event, bool mayWait) override;
  void postScores(const pc::BlockScores& scores, bool mayWait) override;

  // After the program has ended: draws a run that did not finish (an
  // auto-exit), writes every line still queued and closes the file. Answers
  // the lines for standard error (a file that could not be written).
  std::vector<std::string> finish();

  bool toStandardOutput() const;
  // Lines lost: dropped in real time, or not written.
  uint64_t dropped() const;
  // The latest run's summary, in the order of its compared list; empty when
  // it compared no block (none started, or it was refused).
  std::vector<PatternSummary> summary() const;
  uint8_t threshold() const;

 private:
  struct State;
  explicit ScoreTrace(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace host
