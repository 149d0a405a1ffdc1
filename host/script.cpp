/*
 * Reads a timed script and plays it into the machine. loadScript fetches the text and parseScript
 * turns each line into an event, stopping at the first error. ScriptPlayer then breaks the events
 * into single actions, sorts them by clock tick and keeps one clock event scheduled for the next
 * action due. When that event fires, State::run carries out what is due and schedules the event
 * again, until the list is used up.
 */
#include "host/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/joined.h"
#include "host/keys.h"
#include "pc/clock.h"
#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"

namespace host {

namespace {

// Counts '\r' as a blank, so that lines ending in CR LF parse like those ending in LF.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The next blank-separated word from `rest`, which moves past it.
std::string_view nextWord(std::string_view& rest) {
  // At the end of the text both loops stop at once and the word is empty, which callers take as a
  // missing argument.
  size_t start = 0;
  while (start < rest.size() && isBlank(rest[start])) ++start;
  size_t end = start;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  const std::string_view word = rest.substr(start, end - start);
  rest = rest.substr(end);
  return word;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Removes a comment: a '#' at the start of the line or after a blank.
std::string_view withoutComment(std::string_view line) {
  // A '#' inside a word stays: "a#b" is kept whole, while "a #b" is cut after the blank.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || isBlank(line[i - 1]))) return line.substr(0, i);
  return line;
}

// The whole word must be a number, so "2s" is refused. from_chars also reads "inf" and "nan", and
// a nan would pass both range comparisons, hence the isfinite test. The upper bound keeps the tick
// count within what llround can return.
std::optional<uint64_t> parseTime(std::string_view word) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds);
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 1e7)
    return std::nullopt;
  return static_cast<uint64_t>(std::llround(seconds * double(pc::kPitInputHz)));
}

// The limit itself is out of range: with 640, 639 passes and 640 does not. A minus sign fails too,
// as from_chars takes none for an unsigned value.
std::optional<uint16_t> parseCoordinate(std::string_view word, uint16_t limit) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value >= limit) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

// Clears the list first; after an error it still holds the events of the lines before the bad one.
std::optional<std::string> parseScript(std::string_view text, std::vector<ScriptEvent>& events) {
  events.clear();
  int lineNumber = 0;
  uint64_t lastTick = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    // Counted before blank and comment lines are skipped, so that messages give the line's place
    // in the file.
    ++lineNumber;
    auto fail = [&](const auto&... what) {
      return joined("line ", std::to_string(lineNumber), ": ", what...);
    };
    // Comments go before the verb is known, so a '#' after a blank also ends the text of "type",
    // and "key #" has no key name left.
    std::string_view rest = withoutComment(line);
    const std::string_view timeWord = nextWord(rest);
    if (timeWord.empty()) continue;
    ScriptEvent event;
    event.line = lineNumber;
    const auto tick = parseTime(timeWord);
    if (!tick) return fail("'", timeWord, "' is not a time in seconds");
    // Equal times are allowed; such events run in the order of their lines.
    if (*tick < lastTick) return fail("time ", timeWord, " is earlier than the line before");
    event.tick = lastTick = *tick;
    const std::string_view verb = nextWord(rest);
    if (verb.empty()) return fail("a verb is missing after the time");
    if (verb == "key") {
      const std::string_view name = nextWord(rest);
      if (name.empty()) return fail("key needs a key name");
      const auto code = keyCodeForName(name);
      if (!code) return fail("unknown key '", name, "'");
      event.verb = ScriptVerb::Key;
      event.keys.push_back(*code);
    } else if (verb == "type") {
      // The text is the rest of the line after one blank, blanks kept.
      if (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
      if (rest.empty()) return fail("type needs a text");
      for (char c : rest) {
        // One character that has no key refuses the whole script, so a text is never typed in
        // part.
        const auto code = keyCodeForChar(c);
        if (!code) return fail("'", std::string(1, c), "' cannot be typed on a US keyboard");
        event.keys.push_back(*code);
      }
      event.verb = ScriptVerb::Type;
      // The text has used up the line, so the check for leftover words below finds nothing.
      rest = {};
    } else if (verb == "move" || verb == "click") {
      const std::string_view xWord = nextWord(rest), yWord = nextWord(rest);
      if (xWord.empty() || yWord.empty()) return fail(verb, " needs X and Y");
      const auto x = parseCoordinate(xWord, 640), y = parseCoordinate(yWord, 480);
      if (!x || !y) return fail(verb, " ", xWord, " ", yWord, ": X must be 0..639 and Y 0..479");
      event.verb = verb == "move" ? ScriptVerb::Move : ScriptVerb::Click;
      event.x = *x;
      event.y = *y;
    } else if (verb == "shot") {
      const std::string_view file = nextWord(rest);
      if (file.empty()) return fail("shot needs a file name");
      event.verb = ScriptVerb::Shot;
      event.file = std::string(file);
    } else if (verb == "quit") {
      event.verb = ScriptVerb::Quit;
    } else {
      return fail("unknown verb '", verb, "' (key, type, move, click, shot, quit)");
    }
    // One check for all verbs: "quit now" and "move 1 2 3" both end here.
    if (!trimmed(rest).empty()) return fail("unexpected '", trimmed(rest), "' at the end");
    events.push_back(std::move(event));
  }
  return std::nullopt;
}

std::optional<std::string> loadScript(const std::string& path, std::vector<ScriptEvent>& events) {
  // Opened without waiting, so that a FIFO cannot hold the start; only a
  // regular file of a script's size is read (a device such as /dev/zero
  // would grow until memory ran out, and a folder is no script).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return joined("cannot read the script ", path, ": ", std::strerror(errno));
  struct stat st {};
  // Asked of the open descriptor, not of the path, so the answer is about the very file that is
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return joined("the script ", path, " is not a regular file");
  }
  std::string text;
  bool readable = true;
  char chunk[65536];
  // Reads on until the text is over the limit or the file ends. A file of exactly the limit
  // passes, and a larger one is given up after at most one chunk too many.
  while (text.size() <= kMaxScriptBytes) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any data came; that is no error, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readable = false;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!readable) return joined("cannot read the script ", path);
  if (text.size() > kMaxScriptBytes) return joined("the script ", path, " is larger than 1 MiB");
  if (auto error = parseScript(text, events))
    return joined(path, ":", std::string_view(*error).substr(5));
  return std::nullopt;
}

// ---------------------------------------------------------------------------

namespace {

// What can be done in one step at one tick. A typed text becomes several Key actions, and a click
// becomes Move, Press and Release.
enum class ActionKind : uint8_t { Key, Move, Press, Release, Shot, Quit };

struct Action {
  Action(uint64_t t, ActionKind k, uint16_t code = 0, uint16_t px = 0, uint16_t py = 0,
         std::string f = {})
      : tick(t), kind(k), key(code), x(px), y(py), file(std::move(f)) {}
  uint64_t tick;
  ActionKind kind;
  uint16_t key, x, y;
  std::string file;
};

}  // namespace

// The clock event's callback holds this object's address, so it lives on the heap behind the
// player's pointer and must not be moved.
struct ScriptPlayer::State {
  State(pc::Machine& m, ShotWriter w)
      : machine(m), writeShot(std::move(w)), event(m.clock(), [this] { run(); }) {}

  void run() {
    const uint64_t now = machine.clock().now();
    // Takes everything due by now, not just one action, since several may share a tick. With
    // actions at 10, 10 and 30, a call at 10 runs two and schedules the third for 30.
    while (next < actions.size() && actions[next].tick <= now) {
      // The reference stays valid because the list does not change once the constructor has filled
      // it.
      const Action& a = actions[next++];
      switch (a.kind) {
        case ActionKind::Key:
          machine.keyboard().pressKey(a.key);
          break;
        case ActionKind::Move:
          machine.mouse().hostMove(a.x, a.y);
          break;
        case ActionKind::Press:
          machine.mouse().hostButton(true);
          break;
        case ActionKind::Release:
          machine.mouse().hostButton(false);
          break;
        case ActionKind::Shot:
          // A failed screenshot is noted for errors() and the script goes on.
          if (auto error = writeShot(a.file)) errors.push_back(*error);
          break;
        case ActionKind::Quit:
          // Only a request: actions left in the list are still run or scheduled after it.
          machine.requestQuit();
          break;
      }
    }
    // After the last action nothing is scheduled, and the player stays idle.
    if (next < actions.size()) event.schedule(actions[next].tick);
  }

  pc::Machine& machine;
  ShotWriter writeShot;
  std::vector<Action> actions;
  size_t next = 0;
  std::vector<std::string> errors;
  pc::Clock::Event event;
};

ScriptPlayer::ScriptPlayer(pc::Machine& machine, const std::vector<ScriptEvent>& events,
                           ShotWriter writeShot)
    : state_(std::make_unique<State>(machine, std::move(writeShot))) {
  // Times count from the machine's power-on, tick 0.
  const uint64_t start = 0;
  const uint64_t typeInterval = pc::ticksFromMilliseconds(kTypeIntervalMs);
  const uint64_t hold = pc::ticksFromMilliseconds(kClickHoldMs);
  auto& actions = state_->actions;
  for (const ScriptEvent& e : events) {
    const uint64_t t = start + e.tick;
    switch (e.verb) {
      case ScriptVerb::Key:
        // Relies on a Key event carrying one code, as parseScript gives it.
        actions.push_back(Action{t, ActionKind::Key, e.keys[0]});
        break;
      case ScriptVerb::Type:
        // Characters are 200 ms apart: "abc" at 2 seconds is typed at 2.0, 2.2 and 2.4, so a key
        // event at 2.3 falls between "b" and "c".
        for (size_t i = 0; i < e.keys.size(); ++i)
          actions.push_back(Action{t + i * typeInterval, ActionKind::Key, e.keys[i]});
        break;
      case ScriptVerb::Move:
        actions.push_back(Action{t, ActionKind::Move, 0, e.x, e.y});
        break;
      case ScriptVerb::Click:
        // The pointer moves first and the button goes down at the same tick, so the press happens
        // at the new place; the stable sort below keeps that order.
        actions.push_back(Action{t, ActionKind::Move, 0, e.x, e.y});
        actions.push_back(Action{t, ActionKind::Press});
        actions.push_back(Action{t + hold, ActionKind::Release});
        break;
      case ScriptVerb::Shot:
        actions.push_back(Action{t, ActionKind::Shot, 0, 0, 0, e.file});
        break;
      case ScriptVerb::Quit:
        actions.push_back(Action{t, ActionKind::Quit});
        break;
    }
  }
  // Typed keys and releases run on past later lines; the stable sort keeps
  // the file's order among equal times.
  std::stable_sort(actions.begin(), actions.end(),
                   [](const Action& a, const Action& b) { return a.tick < b.tick; });
  // An empty script schedules nothing and counts as finished from the start.
  if (!actions.empty()) state_->event.schedule(actions.front().tick);
}

// Defined here, where State is complete, as unique_ptr needs that to delete it.
ScriptPlayer::~ScriptPlayer() = default;

const std::vector<std::string>& ScriptPlayer::errors() const {
  return state_->errors;
}
// True once the last action has been taken from the list, so typed keys and button releases still
// to come count as unfinished.
bool ScriptPlayer::finished() const {
  return state_->next >= state_->actions.size();
}

}  // namespace host
