// The hook run on every coincidence (--on-coincidence=PROGRAM ARG...): the
// words of the option split as a shell splits them, but no shell ever runs,
// so nothing in an event (a remark, a path) can change what is started. The
// event goes into the hook's environment and, as its JSON line, onto its
// standard input.
//
// Hooks run in places, at most kHookPlaces at once. A place is taken on the
// machine's thread, the hook is started and watched on a host thread of its
// own: the machine never waits for a hook to start or end, only (in fast time)
// for a free place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace host {

inline constexpr size_t kHookPlaces = 4;
inline constexpr std::chrono::milliseconds kHookTimeLimit{30000};

// The words of `command` as a POSIX shell splits them: blanks (space, tab,
// newline) separate words; '...' keeps everything; "..." keeps everything but
// \" \\ \$ \` and a backslash-newline; a backslash outside quotes keeps the
// next character. Nothing is expanded ($, ~, *, ...). Answers nothing, with
// `error` set, for an unclosed quote or no word at all.
std::optional<std::vector<std::string>> splitWords(std::string_view command, std::string& error);

using Environment = std::vector<std::pair<std::string, std::string>>;

// Why `program` cannot be started as a hook (looked up on PATH as the hook
// would be when it names no folder), or "" when it can.
std::string hookProgramProblem(const std::string& program);

class HookRunner {
 public:
  // `errorLine` takes one line for standard error (without a newline), from
  // any thread. With `stdoutToStderr`, a hook's standard output goes to
  // standard error (standard output carries the events).
  HookRunner(std::vector<std::string> argv, std::chrono::milliseconds timeLimit,
             std::function<void(const std::string&)> errorLine, bool stdoutToStderr);
  // Waits for the hooks still running, each within its time limit.
  ~HookRunner();
  HookRunner(const HookRunner&) = delete;
  HookRunner& operator=(const HookRunner&) = delete;

  // Takes a place: with `mayWait` waits for one to come free, else answers
  // false at once when all are taken.
  bool takePlace(bool mayWait);
  // Starts the hook in a place taken before: `environment` is added to the
  // process's own (replacing variables of the same names), `input` is its
  // standard input, `label` names the event in a line on standard error.
  void start(Environment environment, std::string input, std::string label);
  // Waits until no hook runs.
  void waitIdle();

 private:
  void run(const Environment& environment, const std::string& input, const std::string& label);
  void releasePlace();

  std::vector<std::string> argv_;
  std::chrono::milliseconds timeLimit_;
  std::function<void(const std::string&)> errorLine_;
  bool stdoutToStderr_;
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t taken_ = 0;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // threads done, to be joined
};

}  // namespace host
