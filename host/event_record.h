// The record of events (--events=FILE, or - for standard output) and the hook
// on every coincidence (--on-coincidence): the host's side of the machine's
// event port. One JSON object a line (host/event_json.h), each written and
// flushed as it comes.
//
// The machine's thread only hands events over; a host thread of the record
// writes them. A full queue (kEventQueue lines the file has not yet taken)
// makes the machine wait in fast time, and drops its oldest line in real
// time; the exit record counts the drops and is never dropped itself.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/event_json.h"
#include "host/hooks.h"
#include "pc/host_interfaces.h"

namespace host {

inline constexpr size_t kEventQueue = 1000;

struct EventSettings {
  std::optional<std::string> path;  // the record's file, "-" for standard output
  std::vector<std::string> hook;    // the hook's program and arguments; empty: none
  std::chrono::milliseconds hookTimeLimit = kHookTimeLimit;
  // A pattern's hook runs at most once in this many seconds of the input
  // (input_seconds); the coincidences between are hook-skipped records.
  double hookGap = 0;
  std::array<std::string, 3> sources;  // what each card input hears, for the start record
  size_t queueLimit = kEventQueue;
};

class EventRecord : public pc::EventSink {
 public:
  // Opens the file (appending) and starts the writer; nothing, with `error`
  // set, when the file cannot be opened. `errorLine` takes one line for
  // standard error (without prefix or newline), from any thread.
  static std::unique_ptr<EventRecord> open(const EventSettings& settings,
                                           std::function<void(const std::string&)> errorLine,
                                           std::string& error);
  ~EventRecord() override;

  void post(const pc::ProgramEvent& event, bool mayWait) override;

  // The last record, written once: the exit status and the reason the program
  // gave (or `reason` when it gave none, as for a host error, with its
  // `message`). Waits until every line before it is written, then for the
  // hooks still running.
  void finish(int status, const std::string& reason = "", const std::string& message = "");
  // Members added to the exit record (",\"name\":value..."), before finish.
  void addExitMembers(const std::string& members);
  // A window run: its picture counts as they stand when the exit record is
  // made, however the run ends. Before finish.
  void countFrames(std::function<FrameCounts()> counts);
  // The host ends the process at once (a second signal, or a quit not answered
  // in time): the exit record says so. Any thread; waits a moment at most.
  void forced(int signal);

  bool toStandardOutput() const;
  // What each card input hears (device, a file, silence ...), for the start record.
  void setSources(const std::array<std::string, 3>& sources);

 private:
  struct State;
  explicit EventRecord(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace host
