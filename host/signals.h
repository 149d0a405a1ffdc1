// SIGINT and SIGTERM as quit requests: the first one asks the program to quit
// (it answers at its next interrupt point, as a user would be answered); a
// second one ends the process as the signal normally would.
#pragma once

#include <memory>

#include "pc/machine.h"

namespace host {

class QuitSignals {
 public:
  explicit QuitSignals(pc::Machine& machine);
  ~QuitSignals();  // restores the previous handlers
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
