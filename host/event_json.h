// The JSON line of each record of --events, built from what it tells and
// nothing else: no file, no thread, no clock of its own. One object a line:
//
//   {"event":"start","time":"16:13 27 May 2000","host_time":"...","input":"line-in",
//    "source":"hall.wav","patterns":[{"number":2,"remark":"Door bell"}],"threshold":31,"volume":22}
//   {"event":"coincidence","pattern":2,"remark":"Door bell","score":40,"block":111,
//    "input_seconds":4.666667,"time":"...","host_time":"...","check_file":"/srv/hall/checks/..."}
//   {"event":"refused","pattern":4,"remark":"Quiet","reason":"not acceptable",
//    "zero_bits":18000,"accepted_zero_bits":[8732,9699],"host_time":"..."}
//   {"event":"finish","time":"...","host_time":"..."}
//   {"event":"hook-skipped","pattern":2,"block":111,"input_seconds":4.666667,
//    "reason":"hook-gap","last_hook_input_seconds":3.5,"host_time":"..."}
//   {"event":"hook-skipped","pattern":2,"block":112,"input_seconds":4.708333,
//    "reason":"hooks-running","running":4,"host_time":"..."}
//   {"event":"exit","status":2,"reason":"auto-exit","host_time":"...","dropped":0}
//   {"event":"exit","status":0,"reason":"refused","pattern":4,"zero_bits":18000,...}
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/host_interfaces.h"

namespace host {

// The pictures of a window run.
struct FrameCounts {
  uint64_t drawn = 0;
  uint64_t shown = 0;
};

// What the host adds to the program's exit event in the exit record.
struct ExitFacts {
  int status = 0;
  // The host's own members (",\"summary\":[...]"), after the reason.
  std::string members;
  std::string message;  // host-error: the message standard error got; empty: none
  std::string signal;   // forced: the signal that ended the process (SIGTERM); empty: none
  uint64_t dropped = 0;
  // A window run: the pictures the display changed to, and those presented.
  std::optional<FrameCounts> frames;
};

// Why a coincidence's hook did not run.
struct HookSkip {
  enum class Reason : uint8_t { HooksRunning, HookGap };
  Reason reason = Reason::HooksRunning;
  size_t running = 0;            // HooksRunning: the hooks that held every place
  uint64_t lastHookSamples = 0;  // HookGap: where in the input the pattern's hook last ran
};

// The host's UTC time as ISO 8601 with milliseconds: 2026-12-24T10:55:01.123Z.
std::string isoTime(std::chrono::system_clock::time_point at);
// A JSON string of UTF-8 text, quotes included.
std::string jsonString(std::string_view utf8);
// The machine's clock as the listing writes it ("16:13  27 May 2000", " 9:05 ..."),
// without its leading and doubled blanks, for a record or a hook's variable.
std::string clockText(std::string_view cp866);
// Samples at 6144 Hz as seconds with six decimals, in the C locale's form.
std::string decimalSeconds(uint64_t samples);
// A host path made absolute (as it stands when that fails).
std::string absolutePath(const std::string& path);

// One event's JSON object, without a line break. `sources` say what each card
// input hears (start); `exit` is what the host adds to an exit event.
std::string eventJson(const pc::ProgramEvent& event, std::chrono::system_clock::time_point at,
                      const std::array<std::string, 3>& sources, const ExitFacts& exit = {});
// The record of a coincidence whose hook was skipped.
std::string hookSkippedJson(const pc::ProgramEvent& coincidence, const HookSkip& skip,
                            std::chrono::system_clock::time_point at);

}  // namespace host
