#include "host/event_record.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "charset/cp866.h"
#include "host/audio_host.h"
#include "host/event_json.h"
#include "host/joined.h"
#include "host/output_file.h"

namespace host {

namespace {

// How long the exit record of a forced end may take to reach the file.
constexpr std::chrono::milliseconds kForcedWait{1000};

// At most one line a minute says that hooks were skipped.
constexpr std::chrono::seconds kSkipLineInterval{60};

std::string number(uint64_t n) {
  return std::to_string(n);
}

}  // namespace

struct EventRecord::State {
  EventSettings settings;
  std::function<void(const std::string&)> errorLine;
  int fd = -1;
  bool ownFd = false;
  std::unique_ptr<HookRunner> hooks;
  // The machine's thread alone: where in the input each pattern's hook last
  // ran in this comparison run, for --hook-gap.
  uint64_t gapSamples = 0;
  std::map<uint8_t, uint64_t> lastHook;
  // The machine's thread alone: hooks skipped for want of a place are said
  // once a minute at most, the ones between counted into the next line.
  std::optional<std::chrono::steady_clock::time_point> skipSaid;
  uint64_t skipsUnsaid = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;  // lines the file has not yet taken
  bool writing = false;           // the writer holds a line out of the queue
  bool stop = false;              // the exit record is queued: write what is left, then end
  bool closed = false;            // no more events are taken
  uint64_t dropped = 0;
  std::string exitReason;                    // as the program gave it
  pc::ProgramEvent programExit;              // the program's exit event, with the pattern it names
  std::string exitMembers;                   // the host's own members of the exit record
  std::function<FrameCounts()> frameCounts;  // a window run's pictures; empty: none
  pc::ProgramEvent exitEvent;                // the exit record, once closed
  ExitFacts exitFacts;
  bool exitPending = false;  // the exit record waits for its turn
  bool written = false;      // the exit record has had its write
  std::thread writer;

  void writeLines() {
    // A reader that went away (a closed pipe) is a failed write, not a signal
    // that ends the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    bool failing = false;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !queue.empty() || stop; });
      const bool last = queue.empty();
      if (last && !exitPending) return;
      // The exit record is made when its turn comes, so that it counts every
      // line the file refused before it.
      std::string line = last ? exitLine() : std::move(queue.front());
      if (!last) queue.pop_front();
      writing = true;
      changed.notify_all();
      lock.unlock();
      line += '\n';
      const bool ok = writeLine(line);
      if (!ok && !failing)
        errorLine(joined("events: cannot write to ", *settings.path, ": ", std::strerror(errno)));
      failing = !ok;
      lock.lock();
      if (!ok) ++dropped;
      writing = false;
      if (last) {
        exitPending = false;
        written = true;
      }
      changed.notify_all();
      if (last) return;
    }
  }

  // One whole line or none: a write the file took only in part (a full
  // disk) is cut back to the last whole line, so the next line starts clean.
  bool writeLine(const std::string& line) {
    const off_t before = ::lseek(fd, 0, SEEK_END);
    if (writeAll(fd, line)) return true;
    const int reason = errno;
    // A pipe has no end to cut back to (before < 0): what it took stays.
    [[maybe_unused]] const int cut = before >= 0 ? ::ftruncate(fd, before) : 0;
    errno = reason;
    return false;
  }

  std::string exitLine() {
    exitFacts.members = exitMembers;
    exitFacts.dropped = dropped;
    return eventJson(exitEvent, std::chrono::system_clock::now(), settings.sources, exitFacts);
  }

  // Queues a line for the file; in real time a full queue loses its oldest.
  void enqueue(std::string line, bool mayWait) {
    if (fd < 0) return;
    std::unique_lock lock(mutex);
    if (closed) return;
    if (mayWait) {
      changed.wait(lock, [this] { return queue.size() < settings.queueLimit || closed; });
      if (closed) return;
    } else if (queue.size() >= settings.queueLimit) {
      queue.pop_front();
      ++dropped;
    }
    queue.push_back(std::move(line));
    changed.notify_all();
  }

  // Queues the exit record (never dropped) and ends the writer after it.
  bool close(const std::string& reason, ExitFacts facts) {
    std::unique_lock lock(mutex);
    if (closed) return false;
    closed = true;
    if (reason == exitReason) exitEvent = programExit;
    exitEvent.kind = pc::ProgramEvent::Kind::Exit;
    exitEvent.reason = reason;
    if (frameCounts) facts.frames = frameCounts();
    exitFacts = std::move(facts);
    exitPending = fd >= 0;
    stop = true;
    changed.notify_all();
    return true;
  }

  // The skips counted since the last line, for the end of the next one.
  std::string unsaidSkips() {
    if (skipsUnsaid == 0) return "";
    const std::string text = joined(" (and ", number(skipsUnsaid), " more skipped before it)");
    skipsUnsaid = 0;
    return text;
  }

  void hook(const pc::ProgramEvent& event, const std::string& line,
            std::chrono::system_clock::time_point at, bool mayWait) {
    const std::string label =
        joined("pattern ", number(event.pattern.number), " at block ", number(event.block));
    const auto last = lastHook.find(event.pattern.number);
    if (last != lastHook.end() && event.inputSamples - last->second < gapSamples) {
      // Asked for: a record, and no line on standard error.
      HookSkip skip{HookSkip::Reason::HookGap, 0, last->second};
      enqueue(hookSkippedJson(event, skip, at), mayWait);
      return;
    }
    if (!hooks->takePlace(mayWait)) {
      const auto now = std::chrono::steady_clock::now();
      if (skipSaid && now - *skipSaid < kSkipLineInterval) {
        ++skipsUnsaid;
      } else {
        errorLine(joined("hook skipped for ", label, ": ", number(kHookPlaces),
                         " hooks are still running", unsaidSkips()));
        skipSaid = now;
      }
      enqueue(hookSkippedJson(event, {HookSkip::Reason::HooksRunning, kHookPlaces, 0}, at),
              mayWait);
      return;
    }
    lastHook[event.pattern.number] = event.inputSamples;
    Environment environment = {
        {"ECHOVANE_PATTERN", number(event.pattern.number)},
        {"ECHOVANE_REMARK", utf8FromCp866(event.pattern.remark)},
        {"ECHOVANE_SCORE", number(event.score)},
        {"ECHOVANE_INPUT_SECONDS", decimalSeconds(event.inputSamples)},
        {"ECHOVANE_TIME", clockText(event.time)},
        {"ECHOVANE_CHECK_FILE",
         event.checkFile.empty() ? std::string() : absolutePath(event.checkFile)},
    };
    hooks->start(std::move(environment), line + "\n", label);
  }
};

EventRecord::EventRecord(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<EventRecord> EventRecord::open(const EventSettings& settings,
                                               std::function<void(const std::string&)> errorLine,
                                               std::string& error) {
  auto state = std::make_unique<State>();
  state->settings = settings;
  state->errorLine = std::move(errorLine);
  state->gapSamples = static_cast<uint64_t>(std::llround(settings.hookGap * kCardRate));
  // A hook that cannot run is said at the start, before any file is made.
  if (!settings.hook.empty()) {
    const std::string problem = hookProgramProblem(settings.hook[0]);
    if (!problem.empty()) {
      error = joined("--on-coincidence: ", settings.hook[0], ": ", problem);
      return nullptr;
    }
  }
  if (settings.path) {
    state->fd = openOutput("--events", *settings.path, true, error);
    if (state->fd < 0) return nullptr;
    state->ownFd = state->fd != STDOUT_FILENO;
  }
  if (!settings.hook.empty())
    state->hooks = std::make_unique<HookRunner>(settings.hook, settings.hookTimeLimit,
                                                state->errorLine, state->fd == STDOUT_FILENO);
  State* s = state.get();
  if (s->fd >= 0) s->writer = std::thread([s] { s->writeLines(); });
  return std::unique_ptr<EventRecord>(new EventRecord(std::move(state)));
}

EventRecord::~EventRecord() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
    s.closed = true;
    s.changed.notify_all();
  }
  if (s.writer.joinable()) s.writer.join();
  s.hooks.reset();
  if (s.ownFd) ::close(s.fd);
}

bool EventRecord::toStandardOutput() const {
  return state_->fd == STDOUT_FILENO;
}

void EventRecord::setSources(const std::array<std::string, 3>& sources) {
  std::lock_guard lock(state_->mutex);
  state_->settings.sources = sources;
}

void EventRecord::post(const pc::ProgramEvent& event, bool mayWait) {
  State& s = *state_;
  if (event.kind == pc::ProgramEvent::Kind::Exit) {
    std::lock_guard lock(s.mutex);
    s.exitReason = event.reason;
    s.programExit = event;
    return;
  }
  // Each comparison run counts its input afresh (a live one from 0).
  if (event.kind == pc::ProgramEvent::Kind::Start) s.lastHook.clear();
  const auto at = std::chrono::system_clock::now();
  std::string line = eventJson(event, at, s.settings.sources);
  const bool coincidence = event.kind == pc::ProgramEvent::Kind::Coincidence;
  if (coincidence && s.hooks) {
    s.enqueue(line, mayWait);
    s.hook(event, line, at, mayWait);
  } else {
    s.enqueue(std::move(line), mayWait);
  }
}

void EventRecord::finish(int status, const std::string& reason, const std::string& message) {
  State& s = *state_;
  std::string given;
  {
    std::lock_guard lock(s.mutex);
    given = s.exitReason.empty() ? reason : s.exitReason;
  }
  ExitFacts facts;
  facts.status = status;
  facts.message = message;
  if (s.skipsUnsaid > 0)
    s.errorLine(joined(number(s.skipsUnsaid), " more hooks skipped since the last such line: ",
                       number(kHookPlaces), " hooks were still running"));
  s.skipsUnsaid = 0;
  if (!s.close(given, std::move(facts))) return;
  if (s.writer.joinable()) s.writer.join();
  if (s.hooks) s.hooks->waitIdle();
}

void EventRecord::addExitMembers(const std::string& members) {
  std::lock_guard lock(state_->mutex);
  state_->exitMembers += members;
}

void EventRecord::countFrames(std::function<FrameCounts()> counts) {
  std::lock_guard lock(state_->mutex);
  state_->frameCounts = std::move(counts);
}

void EventRecord::forced(int signal) {
  State& s = *state_;
  const char* name = sigabbrev_np(signal);
  ExitFacts facts;
  facts.status = 128 + signal;
  facts.signal = name ? joined("SIG", name) : number(signal);
  if (!s.close("forced", std::move(facts))) return;
  std::unique_lock lock(s.mutex);
  s.changed.wait_for(lock, kForcedWait, [&s] { return s.written || s.fd < 0; });
}

}  // namespace host
