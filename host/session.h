// One run of the whole process, as the executable does it: host options,
// the host interfaces (window or headless, audio, script, signals), the
// machine, the program on it, and what is left at the end (exit status, the
// text screen for standard output, the last picture).
//
// frame/main.cpp calls runEchovane(); end-to-end tests call runSession()
// with the same arguments and the program's entry, and get the exit status,
// the text screen and the final picture back in-process:
//
//   auto program = [](pc::Machine& m) {
//     auto p = std::make_unique<Program>(m);  // frame/program.h
//     runProgram(*p);
//   };
//   host::SessionEnvironment env;
//   env.windowAllowed = false;            // headless, whatever the host has
//   env.handleSignals = false;
//   env.devicesAllowed = false;           // defaults: silence, no speaker, fast time
//   env.workingDirectory = dir;           // where the program's DOS files live
//   auto r = host::runSession({"--line-in=in.wav", "--script=s.txt", "/i", "/a"}, program, env);
//   EXPECT_EQ(r.status, 7);
//   EXPECT_NE(r.out.find("Auto-Exit with ERRORLEVEL=007"), std::string::npos);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/hooks.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace host {

// The program as DOS starts it; it ends by pc::Machine::terminate (the
// pc::Terminated exception), and a return counts as exit code 0.
using ProgramEntry = std::function<void(pc::Machine&)>;

struct SessionEnvironment {
  bool windowAllowed = true;   // false: as if no display were available (tests)
  bool handleSignals = true;   // SIGINT/SIGTERM/SIGHUP as quit requests
  bool devicesAllowed = true;  // false: defaults as if the host had no audio devices
  // Tests: stands in for asking the host whether it has a capture device.
  std::function<bool()> captureDeviceAvailable;
  std::string workingDirectory = ".";  // the program's current directory
  // The run holds the working folder (host/folder_lock.h); false for tests
  // whose sessions share a folder that holds nothing of theirs.
  bool lockWorkingFolder = true;
  // Tests: the clock when no option names one; Manual counts no host time,
  // so that a run's results do not depend on how busy the host is.
  std::optional<pc::ClockMode> clockMode;
  // Standard error as it happens: each message at once, and the progress
  // line. Unset, the messages are only collected in SessionResult::err.
  std::function<void(std::string_view)> liveErr;
  bool errIsTerminal = false;  // the progress line's default
  std::chrono::milliseconds hookTimeLimit = kHookTimeLimit;
  // Tests: stands in for the window once it is open (for instance one that
  // wraps it and takes longer to present).
  std::function<std::unique_ptr<pc::Display>(std::unique_ptr<pc::Display> window)> wrapDisplay;
};

struct SessionResult {
  int status = 0;               // the process's exit status
  std::string out;              // for standard output: the text screen, --help, --version
  std::string err;              // for standard error: one line per message
  bool textMode = false;        // the screen was in text mode at the end
  bool eventsOnStdout = false;  // --events=-: `out` belongs on standard error
  pc::ClockMode clockMode = pc::ClockMode::Fast;  // the clock the run kept
  pc::Frame screen;                               // the last picture as shown, without the pointer
};

// The status for a host problem before the program starts (a bad option, an
// unreadable input file or script, a missing device).
inline constexpr int kHostErrorStatus = 2;

SessionResult runSession(const std::vector<std::string>& args, const ProgramEntry& program,
                         const SessionEnvironment& environment = {});

// main's whole body: runs a session with the process's arguments, writes its
// standard output and error, and returns the exit status.
int runEchovane(int argc, char** argv, const ProgramEntry& program);

}  // namespace host
