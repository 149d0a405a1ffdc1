// The script: timed input and screenshots for a run, one event a line,
//
//   TIME VERB ARGS
//
// TIME in seconds of machine time since start (decimals allowed), never
// earlier than the line before; a word starting with '#' starts a comment.
// Verbs:
//   key NAME    a key (Esc, Enter, Backspace, Tab, Up, Down, Left, Right,
//               PgUp, PgDn, Home, End, F1..F12, Space, or one character)
//   type TEXT   the rest of the line, one key every kTypeInterval seconds
//               (the program drops keys typed ahead, as a user's are)
//   move X Y    the pointer to a pixel of the 640x480 screen
//   click X Y   the pointer there, the left button pressed, released
//               kClickHold later
//   shot FILE   a PNG of the picture as shown, without the pointer
//   quit        a quit request, as closing the window
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace host {

inline constexpr uint64_t kTypeIntervalMs = 200;
inline constexpr uint64_t kClickHoldMs = 100;

enum class ScriptVerb : uint8_t { Key, Type, Move, Click, Shot, Quit };

struct ScriptEvent {
  uint64_t tick = 0;  // machine clock ticks since start
  int line = 0;
  ScriptVerb verb = ScriptVerb::Quit;
  std::vector<uint16_t> keys;  // Key: one code; Type: one per character
  uint16_t x = 0, y = 0;       // Move, Click
  std::string file;            // Shot
};

// Parses a whole script. On an error returns "line N: what is wrong".
std::optional<std::string> parseScript(std::string_view text, std::vector<ScriptEvent>& events);
// Reads and parses a file; errors are "FILE:N: what is wrong" or name the file.
// Only a regular file of at most kMaxScriptBytes is read.
inline constexpr size_t kMaxScriptBytes = size_t{1} << 20;
std::optional<std::string> loadScript(const std::string& path, std::vector<ScriptEvent>& events);

// Writes a screenshot; returns an error text on failure.
using ShotWriter = std::function<std::optional<std::string>(const std::string& file)>;

// Plays a parsed script into a machine: each event runs on the machine's
// clock at its time, as a device event (keys and the pointer through the
// keyboard and mouse interrupts, shots from the picture at that moment).
class ScriptPlayer {
 public:
  ScriptPlayer(pc::Machine& machine, const std::vector<ScriptEvent>& events, ShotWriter writeShot);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // Screenshots that could not be written, one line each.
  const std::vector<std::string>& errors() const;
  bool finished() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
