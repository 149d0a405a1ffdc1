// What a headless run's screen would have told the person at it, said on
// standard error instead, one line each, from the program's own events (not
// read off the screen, whose layout may move): a refused pattern, a file
// error, no pattern to compare, a refused option (named, with its range), /p
// numbers past the twelfth. It also counts the
// coincidences for the progress line, and passes every event on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/error_output.h"
#include "pc/host_interfaces.h"

namespace host {

class HeadlessMessages : public pc::EventSink {
 public:
  // `next` gets every event after this one (null: none).
  HeadlessMessages(ErrorOutput& errors, pc::EventSink* next) : errors_(errors), next_(next) {}

  void post(const pc::ProgramEvent& event, bool mayWait) override;

  // The coincidences of every run so far; read by the progress line's thread.
  uint64_t coincidences() const { return coincidences_.load(std::memory_order_relaxed); }
  // The program left by a quit request without trying a comparison run.
  bool quitBeforeComparing() const { return !runTried_ && exitReason_ == "quit"; }
  // The program has said what stops it (a refused pattern, a file error, its
  // exit) and no run has started since: it waits for a key nobody can press.
  // Read from the machine's thread.
  bool leftWaiting() const { return leftWaiting_.load(std::memory_order_relaxed); }

 private:
  ErrorOutput& errors_;
  pc::EventSink* next_;
  std::atomic<uint64_t> coincidences_{0};
  bool runTried_ = false;     // a run started or refused a pattern
  bool ignoredTold_ = false;  // the /p numbers past the twelfth have been named
  std::string exitReason_;
  std::atomic<bool> leftWaiting_{false};
};

}  // namespace host
