// A script file's text. A script either parses into events in time order
// with coordinates on the 640x480 screen, or is refused with one error that
// names its line. A parsed script is then laid out for playing on a machine.
#include "host/script.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host_interfaces.h"
#include "pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<host::ScriptEvent> events;
  const auto error = host::parseScript(text, events);
  if (error) {
    if (error->rfind("line ", 0) != 0) __builtin_trap();
    return 0;
  }
  uint64_t last = 0;
  int lastLine = 0;
  for (const host::ScriptEvent& e : events) {
    if (e.tick < last || e.line <= 0) __builtin_trap();
    // A typed line may hold several events on its line; never one before it.
    if (e.line < lastLine) __builtin_trap();
    if (e.x >= 640 || e.y >= 480) __builtin_trap();
    if (e.verb == host::ScriptVerb::Key && e.keys.size() != 1) __builtin_trap();
    last = e.tick;
    lastLine = e.line;
  }
  static pc::HostInterfaces host;
  static pc::Machine machine(pc::MachineConfig{}, host);
  host::ScriptPlayer player(machine, events, [](const std::string&) { return std::nullopt; });
  if (events.empty() && !player.finished()) __builtin_trap();
  return 0;
}
