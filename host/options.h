// The executable's host options (everything before the program's own
// command tail):
//
//   echovane [HOST OPTIONS] [PROGRAM OPTIONS]
//
// Host options start with "-" (-q, --quiet), wherever they stand: the
// program's own start with "/". A value follows as --opt=value or --opt value;
// the other arguments, and all after a lone "--", are the program's command
// tail, joined with blanks and given a leading blank, as DOS hands it over.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/config.h"

namespace host {

// What a file input does when it has played to its end.
enum class AtEnd : uint8_t { Quit, Silence, Loop };

// The longest command tail DOS can hand over (PSP:0080 counts it in a byte,
// and 0081..00FF holds it).
inline constexpr size_t kMaxCommandTail = 127;

struct HostOptions {
  bool headless = false;  // --headless given
  // --line-in, --cd, --mic (by pc::CardInput); unset: the default source.
  std::array<std::optional<std::string>, 3> inputs;
  std::optional<std::string> speaker;  // device, none, or a .wav path
  std::optional<AtEnd> atEnd;
  std::optional<pc::ClockMode> clockMode;  // --fast / --real-time
  pc::MachineConfig machine;               // --machine=K=V,...
  std::optional<std::string> script;
  std::optional<int> scale;           // --scale=N, 1..16
  std::optional<bool> progress;       // --progress / --no-progress
  bool showKernel = false;            // --show-kernel
  std::optional<std::string> events;  // --events=FILE, or - for standard output
  std::vector<std::string> hook;      // --on-coincidence=PROGRAM ARG..., split into words
  std::optional<std::string> scores;  // --scores=FILE, or - for standard output
  std::optional<std::string> plot;    // --plot=FILE.png
  double hookGap = 0;                 // --hook-gap=SECONDS of the input; 0: every hook runs
  bool quiet = false;                 // -q, --quiet: no final screen
  bool help = false;
  bool version = false;
  bool listDevices = false;  // --list-devices
  std::string commandTail;   // "" or " /sL /v22 ..."
};

// One host option: its name, the value it takes, what it sets and its lines
// of --help. The parser, --help, the option tests and the manual page's check
// all read the table of them, so that a new option is one more row.
struct HostOption {
  std::string_view name;  // with its leading "--"
  // The value's name in --help ("SRC", "FILE|-"); empty for an option that
  // takes none. A value is given as --name=VALUE or as --name VALUE.
  std::string_view value;
  // Sets what the option chooses in `options`; for a value it does not take,
  // one line naming the option and why. A flag gets an empty value.
  std::optional<std::string> (*set)(HostOptions& options, std::string_view name,
                                    std::string_view value);
  std::string_view help;            // its lines in --help, joined by '\n'
  std::string_view shortName = {};  // "-q" for --quiet; empty: none
};

std::span<const HostOption> hostOptionTable();

// Parses the arguments after the program name. On a bad host option returns
// one line naming it (without a program-name prefix or newline), the first
// when there are several; `options` then still holds every good one, so that
// an event record named anywhere can tell of the error.
std::optional<std::string> parseHostOptions(const std::vector<std::string>& args,
                                            HostOptions& options);

// What --help and --version print.
std::string helpText();
std::string versionText();

}  // namespace host
