/*
 * Turns program events into one-line JSON objects and gets them to a file or standard output and,
 * for coincidences, to a hook. post builds the line on the caller's thread and queues it; one
 * writer thread takes lines out and writes them with the mutex released, so a slow file holds the
 * caller up only when the queue is full and it may wait. The mutex guards the queue and its flags,
 * and one condition variable tells of their changes. finish or forced ends the record through
 * close, whose first caller wins, and the destructor lets the writer drain before it closes the
 * file.
 */
#include "host/events.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "charset/cp866.h"
#include "host/audio_host.h"
#include "host/joined.h"

namespace host {

namespace {

// How long the exit record of a forced end may take to reach the file.
constexpr std::chrono::milliseconds kForcedWait{1000};

// Indexed by the numeric value of event.input, so the order must match those values.
constexpr std::array<const char*, 3> kInputNames = {"line-in", "cd", "mic"};

std::string number(uint64_t n) {
  return std::to_string(n);
}

// Folds . and .. by text alone, without asking the disk: in /w, ./x/../y gives /w/y. If no
// absolute form can be had, the path comes back unchanged.
std::string absolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// An object built field by field.
class Json {
 public:
  Json& text(std::string_view key, std::string_view utf8) { return raw(key, jsonString(utf8)); }
  Json& integer(std::string_view key, uint64_t n) { return raw(key, number(n)); }
  // The value goes in as it stands, so it must already be valid JSON; only the key is escaped. A
  // length of 1 means that out_ holds just the opening brace, so the first field gets no comma.
  Json& raw(std::string_view key, std::string_view value) {
    out_ += out_.size() == 1 ? "" : ",";
    out_ += jsonString(key);
    out_ += ':';
    out_ += value;
    return *this;
  }
  std::string done() const { return out_ + "}"; }

 private:
  std::string out_ = "{";
};

std::string patternJson(const pc::ProgramEvent::Pattern& pattern) {
  return Json()
      .integer("number", pattern.number)
      .text("remark", utf8FromCp866(pattern.remark))
      .done();
}

// write may take only part of the line, so the loop goes on from done. On failure ok turns false
// and errno is left for the caller's message; success never sets ok to true, so the caller must do
// that first.
void writeAll(int fd, const std::string& line, bool& ok) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// to_chars ignores the locale, so the decimal sign is a point and the result can stand in JSON as
// a bare number: kCardRate samples give 1.000000.
std::string decimalSeconds(uint64_t samples) {
  std::array<char, 32> text{};
  const double s = static_cast<double>(samples) / kCardRate;
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), s, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(text.data(), end) : std::string("0");
}

// UTC with milliseconds: 1500 ms after the epoch splits into second 1 and 500 ms, so the text ends
// in 01.500Z.
std::string isoTime(std::chrono::system_clock::time_point at) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Where char is signed, a UTF-8 byte would be negative and be taken for a control byte below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string eventJson(const pc::ProgramEvent& event, std::chrono::system_clock::time_point at,
                      const std::array<std::string, 3>& sources) {
  using Kind = pc::ProgramEvent::Kind;
  // An index into kInputNames and sources, so it must be 0..2 for a Start event.
  const size_t input = static_cast<size_t>(event.input);
  Json json;
  switch (event.kind) {
    case Kind::Start: {
      std::string patterns = "[";
      for (const auto& pattern : event.patterns) {
        // More than the opening bracket means that a pattern is already in the list. With no
        // patterns the result is [], still valid JSON.
        if (patterns.size() > 1) patterns += ',';
        patterns += patternJson(pattern);
      }
      patterns += "]";
      json.text("event", "start")
          .text("time", utf8FromCp866(event.time))
          .text("host_time", isoTime(at))
          .text("input", kInputNames[input])
          .text("source", sources[input])
          .raw("patterns", patterns)
          .integer("threshold", event.threshold)
          .integer("volume", event.volume);
      if (!event.kernel.empty()) json.text("kernel", event.kernel);
      break;
    }
    case Kind::Coincidence:
      json.text("event", "coincidence")
          .integer("pattern", event.pattern.number)
          .text("remark", utf8FromCp866(event.pattern.remark))
          .integer("score", event.score)
          .integer("block", event.block)
          .raw("input_seconds", decimalSeconds(event.inputSamples))
          .text("time", utf8FromCp866(event.time))
          .text("host_time", isoTime(at));
      if (!event.checkFile.empty()) json.text("check_file", absolutePath(event.checkFile));
      break;
    case Kind::Refused:
      json.text("event", "refused")
          .integer("pattern", event.pattern.number)
          .text("remark", utf8FromCp866(event.pattern.remark))
          .text("reason", event.reason)
          .integer("zero_bits", event.zeroBits)
          .raw("accepted_zero_bits",
               joined("[", number(event.minZeroBits), ",", number(event.maxZeroBits), "]"))
          .text("host_time", isoTime(at));
      break;
    case Kind::Finish:
      json.text("event", "finish")
          .text("time", utf8FromCp866(event.time))
          .text("host_time", isoTime(at));
      break;
    // post does not send Exit events here; the record's own exit line is made in close, which has
    // the status.
    case Kind::Exit:
      json.text("event", "exit").text("reason", event.reason).text("host_time", isoTime(at));
      break;
  }
  return json.done();
}

struct EventRecord::State {
  EventSettings settings;
  std::function<void(const std::string&)> errorLine;
  // -1 means that no record was asked for: there is then no writer and enqueue does nothing, while
  // hooks may still run.
  int fd = -1;
  // False for standard output, which the destructor leaves open.
  bool ownFd = false;
  std::unique_ptr<HookRunner> hooks;

  std::mutex mutex;
  // Shared by the writer waiting for lines, enqueue waiting for room and forced waiting for the
  // last write, so a change must wake all of them.
  std::condition_variable changed;
  std::deque<std::string> queue;  // lines the file has not yet taken
  bool writing = false;           // the writer holds a line out of the queue
  bool stop = false;              // the exit record is queued: write what is left, then end
  bool closed = false;            // no more events are taken
  uint64_t dropped = 0;
  std::string exitReason;   // as the program gave it
  std::string exitMembers;  // the host's own members of the exit record
  std::thread writer;

  void writeLines() {
    // A reader that went away (a closed pipe) is a failed write, not a signal
    // that ends the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    bool ok = true, reported = false;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !queue.empty() || stop; });
      // Nothing is queued, so stop ended the wait. While lines are left the loop goes on, which
      // gets the exit record written before the thread ends.
      if (queue.empty()) return;
      std::string line = std::move(queue.front());
      queue.pop_front();
      // Set in the same locked step as the pop, so that forced cannot see an empty queue and take
      // this line for written.
      writing = true;
      changed.notify_all();
      lock.unlock();
      line += '\n';
      ok = true;
      writeAll(fd, line, ok);
      // Only the first failure is told. Later lines are still taken out and tried, so a failing
      // file does not leave a waiting post stuck.
      if (!ok && !reported) {
        reported = true;
        errorLine(joined("events: cannot write to ", *settings.path, ": ", std::strerror(errno)));
      }
      lock.lock();
      writing = false;
      changed.notify_all();
    }
  }

  // Queues a line for the file; in real time a full queue loses its oldest.
  void enqueue(std::string line, bool mayWait) {
    if (fd < 0) return;
    std::unique_lock lock(mutex);
    if (closed) return;
    if (mayWait) {
      changed.wait(lock, [this] { return queue.size() < settings.queueLimit || closed; });
      // close may have run during the wait; a line added now would follow the exit record.
      if (closed) return;
    } else if (queue.size() >= settings.queueLimit) {
      // With a limit of 1000 and 1000 lines queued, the oldest goes, dropped rises by one and the
      // new line brings the queue back to 1000.
      queue.pop_front();
      ++dropped;
    }
    queue.push_back(std::move(line));
    changed.notify_all();
  }

  // Queues the exit record (never dropped) and ends the writer after it.
  bool close(const std::string& reason, int status, const std::string& extra) {
    std::unique_lock lock(mutex);
    // A second end, such as finish after forced, gets false and writes nothing.
    if (closed) return false;
    closed = true;
    if (fd >= 0) {
      Json json;
      json.text("event", "exit")
          .integer("status", static_cast<uint64_t>(status))
          .text("reason", reason);
      std::string line = json.done();
      // Takes the closing brace off so that ready-made members can follow, each with its own
      // leading comma; the last piece puts the brace back.
      line.pop_back();
      line += exitMembers;
      line += extra;
      line += joined(",\"host_time\":", jsonString(isoTime(std::chrono::system_clock::now())),
                     ",\"dropped\":", number(dropped), "}");
      // Pushed without a look at queueLimit, so it neither waits nor costs another line. closed is
      // already set, so the dropped count is final.
      queue.push_back(std::move(line));
    }
    stop = true;
    changed.notify_all();
    return true;
  }

  // Must be called without the mutex: enqueue locks it itself, and takePlace may wait long for a
  // hook to end while the writer goes on.
  void hook(const pc::ProgramEvent& event, const std::string& line,
            std::chrono::system_clock::time_point at, bool mayWait) {
    const std::string label =
        joined("pattern ", number(event.pattern.number), " at block ", number(event.block));
    if (!hooks->takePlace(mayWait)) {
      errorLine(joined("hook skipped for ", label, ": ", number(kHookPlaces),
                       " hooks are still running"));
      // post has queued the coincidence itself first, so this record comes after it.
      enqueue(Json()
                  .text("event", "hook-skipped")
                  .integer("pattern", event.pattern.number)
                  .integer("block", event.block)
                  .text("host_time", isoTime(at))
                  .integer("running", kHookPlaces)
                  .done(),
              mayWait);
      return;
    }
    Environment environment = {
        {"ECHOVANE_PATTERN", number(event.pattern.number)},
        {"ECHOVANE_REMARK", utf8FromCp866(event.pattern.remark)},
        {"ECHOVANE_SCORE", number(event.score)},
        {"ECHOVANE_INPUT_SECONDS", decimalSeconds(event.inputSamples)},
        {"ECHOVANE_TIME", utf8FromCp866(event.time)},
        {"ECHOVANE_CHECK_FILE",
         event.checkFile.empty() ? std::string() : absolutePath(event.checkFile)},
    };
    // The place taken above is now the runner's to give back when the hook ends.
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
  if (settings.path) {
    if (*settings.path == "-") {
      state->fd = STDOUT_FILENO;
    } else {
      // Appending keeps what the file already holds; close-on-exec keeps the descriptor out of the
      // hooks.
      state->fd = ::open(settings.path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (state->fd < 0) {
        error = joined("--events=", *settings.path, ": ", std::strerror(errno));
        return nullptr;
      }
      state->ownFd = true;
    }
  }
  // Comes after fd is settled: when the record goes to standard output, the hook's own output is
  // sent to standard error, so that it cannot break into the JSON lines.
  if (!settings.hook.empty())
    state->hooks = std::make_unique<HookRunner>(settings.hook, settings.hookTimeLimit,
                                                state->errorLine, state->fd == STDOUT_FILENO);
  // Stays good when the unique_ptr moves into the EventRecord, as the State itself keeps its
  // address.
  State* s = state.get();
  if (s->fd >= 0) s->writer = std::thread([s] { s->writeLines(); });
  return std::unique_ptr<EventRecord>(new EventRecord(std::move(state)));
}

// Without an earlier finish or forced no exit record is written, though queued lines still are.
// The writer must be joined before its descriptor is closed, and resetting hooks waits for those
// still running.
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
  // Only the reason is kept, for finish to use, as the exit line also needs the status.
  if (event.kind == pc::ProgramEvent::Kind::Exit) {
    std::lock_guard lock(s.mutex);
    s.exitReason = event.reason;
    return;
  }
  // Taken once, so that a coincidence and its hook-skipped record carry the same host_time.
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
    // A short lock of its own, since close takes the same mutex and would deadlock inside it.
    std::lock_guard lock(s.mutex);
    given = s.exitReason.empty() ? reason : s.exitReason;
  }
  if (!s.close(given, status, message.empty() ? "" : joined(",\"message\":", jsonString(message))))
    return;
  if (s.writer.joinable()) s.writer.join();
  if (s.hooks) s.hooks->waitIdle();
}

// Calls add up. The text is not escaped, so it must be valid JSON members with a comma in front.
void EventRecord::addExitMembers(const std::string& members) {
  std::lock_guard lock(state_->mutex);
  state_->exitMembers += members;
}

// SIGTERM, 15, gives status 128 + 15 = 143; a signal without a known name is written as its
// number. It locks and allocates, so it must not be called from inside a signal handler.
void EventRecord::forced(int signal) {
  State& s = *state_;
  const char* name = sigabbrev_np(signal);
  if (!s.close("forced", 128 + signal,
               joined(",\"signal\":", jsonString(name ? joined("SIG", name) : number(signal)))))
    return;
  std::unique_lock lock(s.mutex);
  // A wait with a limit, not a join, because the writer may be stuck in a write, for example to a
  // full pipe.
  s.changed.wait_for(lock, kForcedWait, [&s] { return s.queue.empty() && !s.writing; });
}

}  // namespace host
