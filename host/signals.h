// SIGINT and SIGTERM as quit requests: the first one asks the program to quit
// (it answers at its next interrupt point, as a user would be answered). A
// second one, or a program that has not ended 3 s after the first, ends the
// process at once: one line on standard error, then the signal re-raised
// with its default action, so that a caller sees "killed".
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "pc/machine.h"

namespace host {

inline constexpr std::chrono::milliseconds kQuitAnswerLimit{3000};

class QuitSignals {
 public:
  // `onForced` runs on the watcher's thread just before the process is ended
  // (the record of events writes its exit record there).
  explicit QuitSignals(pc::Machine& machine, std::function<void(int signal)> onForced = {});
  ~QuitSignals();  // restores the previous handlers
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
