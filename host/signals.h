// Quit requests from outside the program: SIGINT, SIGTERM, SIGHUP and the
// window's close button. The first one asks the program to quit (it answers
// at its next interrupt point, as a user would be answered). If the program
// has not ended 3 s after it, or at a second request, the process is ended at
// once, with one line on standard error, as the signal ends a process by
// default (SIGTERM for the window's close): a caller sees "killed", never a
// pattern number. That covers a wait the program never leaves, such as a
// card or a retrace that never comes.
//
// The handlers only write a byte into a pipe; a host thread of this object
// turns it into the machine's quit request and keeps the time. It never runs
// program code: it only asks, and in the end it ends the process.
#pragma once

#include <functional>
#include <memory>

#include "pc/machine.h"

namespace host {

// How long the program has to answer a quit request.
inline constexpr int kQuitGraceSeconds = 3;

class QuitSignals {
 public:
  // `onForced` runs on the watcher's thread just before the process is ended
  // (the events' last record); it gets the signal that ends it.
  explicit QuitSignals(pc::Machine& machine, std::function<void(int signal)> onForced = {});
  ~QuitSignals();  // restores the previous handlers
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A quit request while the host opens its files and devices, before the
// machine exists: a wait there (a FIFO input with no writer, a script from
// a FIFO) is interrupted, and the session ends as a quit. The request is
// kept for the machine when the opening goes on to it.
class EarlyQuit {
 public:
  EarlyQuit();   // on the thread that opens
  ~EarlyQuit();  // restores the previous handlers
  EarlyQuit(const EarlyQuit&) = delete;
  EarlyQuit& operator=(const EarlyQuit&) = delete;
  // The signal that asked, 0 for none.
  static int requested();
};

// The window's close button, under the same rule as SIGTERM. Returns false
// when no QuitSignals is in place (the caller then asks the machine itself).
// Any thread.
bool requestQuitByWindow();

}  // namespace host
