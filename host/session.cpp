#include "host/session.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/audio_host.h"
#include "host/display_sdl.h"
#include "host/joined.h"
#include "host/options.h"
#include "host/png.h"
#include "host/script.h"
#include "host/signals.h"
#include "host/text_screen.h"
#include "pc/vga.h"

namespace host {

namespace {

const char* const kPrefix = "echovane: ";

struct AudioChoice {
  bool live = false;  // a live capture or output device takes part
};

// The card's inputs and output as the options choose them, with the
// defaults for what was not given.
std::optional<std::string> openAudio(const HostOptions& options, bool headless, bool devicesAllowed,
                                     pc::HostInterfaces& interfaces, AudioChoice& audio) {
  const AtEnd atEnd = options.atEnd.value_or(headless ? AtEnd::Quit : AtEnd::Silence);
  const bool capture = devicesAllowed && captureDeviceAvailable();
  std::vector<std::string> specs;
  for (const std::optional<std::string>& input : options.inputs)
    specs.push_back(input.value_or(capture ? "device" : "silence"));
  {
    // All at once: inputs on one capture device (by default all three) share
    // it, as it may be opened only once.
    std::string error;
    std::vector<std::unique_ptr<pc::AudioSource>> sources = openAudioSources(specs, atEnd, error);
    if (sources.empty()) return error;
    for (size_t i = 0; i < interfaces.inputs.size(); ++i) {
      interfaces.inputs[i] = std::move(sources[i]);
      audio.live |= interfaces.inputs[i]->live();
    }
  }
  const std::string speaker =
      options.speaker.value_or(!headless && devicesAllowed && playbackDeviceAvailable() ? "device" : "none");
  std::string error;
  interfaces.speaker = openAudioSink(speaker, error);
  if (!interfaces.speaker && !error.empty()) return error;
  audio.live |= speaker == "device" || speaker.starts_with("device:");
  return std::nullopt;
}
}  // namespace

SessionResult runSession(const std::vector<std::string>& args, const ProgramEntry& program,
                         const SessionEnvironment& environment) {
  SessionResult result;
  auto hostError = [&](const std::string& message) {
    result.err += kPrefix + message + "\n";
    result.status = kHostErrorStatus;
    return result;
  };

  HostOptions options;
  if (auto error = parseHostOptions(args, options)) return hostError(*error);
  if (options.help) {
    result.out = helpText();
    return result;
  }
  if (options.version) {
    result.out = versionText();
    return result;
  }

  std::vector<ScriptEvent> script;
  if (options.script)
    if (auto error = loadScript(*options.script, script)) return hostError(*error);

  pc::HostInterfaces interfaces;
  interfaces.workingDirectory = environment.workingDirectory;

  // The window, unless asked not to or there is no display to open it on.
  pc::Display* window = nullptr;
  if (!options.headless && environment.windowAllowed && displayAvailable()) {
    std::string error;
    std::unique_ptr<pc::Display> display = SdlDisplay::open(options.scale, error);
    if (display && environment.wrapDisplay) display = environment.wrapDisplay(std::move(display));
    if (display) {
      window = display.get();
      interfaces.display = std::move(display);
    } else {
      result.err += kPrefix + error + "; running headless\n";
    }
  }
  const bool headless = window == nullptr;

  AudioChoice audio;
  if (auto error = openAudio(options, headless, environment.devicesAllowed, interfaces, audio))
    return hostError(*error);

  pc::MachineConfig config = options.machine;
  config.clockMode = options.clockMode.value_or(headless && !audio.live ? pc::ClockMode::Fast
                                                                        : pc::ClockMode::RealTime);

  // The window's close button asks the machine to quit, from the display
  // thread; before the machine exists it is kept for it.
  std::mutex machineMutex;
  pc::Machine* running = nullptr;
  bool closed = false;
  auto close = [&] {
    std::lock_guard lock(machineMutex);
    closed = true;
    if (running) running->requestQuit();
  };

  // The machine and the program on it, to the end.
  auto runMachine = [&] {
    pc::Machine machine(config, interfaces);
    {
      std::lock_guard lock(machineMutex);
      running = &machine;
      if (closed) machine.requestQuit();
    }
    struct Leave {
      std::mutex& mutex;
      pc::Machine*& running;
      ~Leave() {
        std::lock_guard lock(mutex);
        running = nullptr;
      }
    } leave{machineMutex, running};
    machine.setCommandTail(options.commandTail);
    std::optional<QuitSignals> signals;
    if (environment.handleSignals) signals.emplace(machine);
    ScriptPlayer player(machine, script,
                        [&machine](const std::string& file) -> std::optional<std::string> {
                          // The picture as the program has drawn it at this moment, without the
                          // pointer.
                          auto frame = std::make_unique<pc::Frame>();
                          machine.vga().render(*frame);
                          return writePng(file, *frame);
                        });
    // Unattended: with no window and no live device only the script can answer
    // the program, so a wait that outlasts it and every input file must end.
    if (headless && !audio.live && config.clockMode != pc::ClockMode::RealTime)
      machine.quitWhenNothingLeft([&player] { return !player.finished(); });

    try {
      program(machine);
      result.status = 0;
    } catch (const pc::Terminated& end) {
      result.status = end.code;
    }

    // What is left on the screen: shown once more in the window, and in text
    // mode written out for the shell.
    machine.vga().presentFrame();
    machine.vga().render(result.screen);
    result.textMode = machine.vga().mode() == pc::VgaMode::Text3;
    if (result.textMode) result.out += textScreenUtf8(machine.vga());
    if (machine.quitForNothingLeft())
      result.err += joined(
          kPrefix, "nothing left to wait for (no input file playing, no script events to come): ",
          "quit after ", std::to_string(pc::kNothingLeftSeconds), " s of waiting\n");
    for (const std::string& error : player.errors()) result.err += kPrefix + error + "\n";
  };

  if (headless) {
    runMachine();
    return result;
  }

  // With a window the machine runs on a thread of its own, and this thread
  // shows what the VGA hands over and passes the window's events on: a
  // present that waits for the screen never holds up the program.
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  interfaces.frames.onPost([window] { window->wake(); });
  std::thread machineThread([&] {
    try {
      runMachine();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    window->wake();
  });
  auto frame = std::make_unique<pc::Frame>();
  while (!done) {
    window->waitEvents(250, interfaces.input, close);
    if (interfaces.frames.take(*frame)) window->present(*frame);
  }
  machineThread.join();
  interfaces.frames.onPost(nullptr);
  if (interfaces.frames.take(*frame)) window->present(*frame);
  if (failure) std::rethrow_exception(failure);
  return result;
}

int runEchovane(int argc, char** argv, const ProgramEntry& program) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  SessionResult result;
  try {
    result = runSession(args, program);
  } catch (const std::exception& e) {
    // Not the program's own way out: say so instead of aborting silently.
    std::fprintf(stderr, "%sinternal error: %s\n", kPrefix, e.what());
    return kHostErrorStatus;
  }
  std::fwrite(result.out.data(), 1, result.out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  return result.status;
}

}  // namespace host
