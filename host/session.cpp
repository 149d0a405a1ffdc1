#include "host/session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/audio_file.h"
#include "host/audio_host.h"
#include "host/display_sdl.h"
#include "host/error_output.h"
#include "host/events.h"
#include "host/folder_lock.h"
#include "host/joined.h"
#include "host/options.h"
#include "host/png.h"
#include "host/present_pacer.h"
#include "host/progress.h"
#include "host/score_trace.h"
#include "host/screen_messages.h"
#include "host/script.h"
#include "host/signals.h"
#include "host/text_screen.h"
#include "pc/kernel_names.h"
#include "pc/vga.h"

namespace host {

namespace {

const char* const kPrefix = "echovane: ";

// What the progress line reports: the file input that has moved furthest,
// which is the one the card captures from.
ProgressSample scanned(const pc::HostInterfaces& interfaces, const ScreenMessages& screen) {
  ProgressSample sample;
  bool found = false;
  for (const auto& input : interfaces.inputs)
    if (const auto* file = dynamic_cast<const FileSource*>(input.get())) {
      const uint64_t played = file->samplesPlayed();
      if (found && played <= sample.played) continue;
      found = true;
      sample.played = played;
      sample.length = file->length();
    }
  sample.coincidences = screen.coincidences();
  return sample;
}

bool anyFileInput(const pc::HostInterfaces& interfaces) {
  for (const auto& input : interfaces.inputs)
    if (dynamic_cast<const FileSource*>(input.get())) return true;
  return false;
}

struct AudioChoice {
  bool live = false;                  // a live capture or output device takes part
  std::array<std::string, 3> inputs;  // what each input hears, as given or by default
};

// --events=FILE wherever it stands among the host options (up to a lone
// "--", which hands the rest to the program), for the record of a host error
// that stopped the options' parsing before it.
std::optional<std::string> eventsOption(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.starts_with("--events=") && arg.size() > 9) path = arg.substr(9);
  }
  return path;
}

// The card's inputs and output as the options choose them, with the
// defaults for what was not given.
std::optional<std::string> openAudio(const HostOptions& options, bool headless, bool devicesAllowed,
                                     pc::HostInterfaces& interfaces, AudioChoice& audio) {
  const AtEnd atEnd = options.atEnd.value_or(headless ? AtEnd::Quit : AtEnd::Silence);
  const bool capture = devicesAllowed && captureDeviceAvailable();
  std::vector<std::string> specs;
  for (const std::optional<std::string>& input : options.inputs)
    specs.push_back(input.value_or(capture ? "device" : "silence"));
  // Nothing given and nothing to capture from: the card hears silence, and
  // the person at the screen must be told why, now rather than at the end.
  if (devicesAllowed && !capture &&
      std::none_of(options.inputs.begin(), options.inputs.end(),
                   [](const auto& input) { return input.has_value(); }))
    std::fprintf(stderr, "%sno capture device found, so the card's inputs hear silence; %s\n",
                 kPrefix, kChooseCaptureDevice);
  {
    // All at once: inputs on one capture device (by default all three) share
    // it, as it may be opened only once.
    std::string error;
    for (size_t i = 0; i < audio.inputs.size(); ++i) audio.inputs[i] = specs[i];
    std::vector<std::unique_ptr<pc::AudioSource>> sources = openAudioSources(specs, atEnd, error);
    if (sources.empty()) return error;
    for (size_t i = 0; i < interfaces.inputs.size(); ++i) {
      interfaces.inputs[i] = std::move(sources[i]);
      audio.live |= interfaces.inputs[i]->live();
    }
  }
  const std::string speaker = options.speaker.value_or(
      !headless && devicesAllowed && playbackDeviceAvailable() ? "device" : "none");
  std::string error;
  interfaces.speaker = openAudioSink(speaker, error);
  if (!interfaces.speaker && !error.empty()) return error;
  audio.live |= speaker == "device" || speaker.starts_with("device:");
  return std::nullopt;
}
}  // namespace

namespace {
// Passes every event on to the record (if any) and names a run's kernel on
// standard error.
class KernelNotice : public pc::EventSink {
 public:
  KernelNotice(ErrorOutput& errors, pc::EventSink* next) : errors_(errors), next_(next) {}
  void post(const pc::ProgramEvent& event, bool mayWait) override {
    if (event.kind == pc::ProgramEvent::Kind::Start && !event.kernel.empty()) {
      const size_t n = event.patterns.size();
      errors_.line(joined("the ", event.kernel, " kernel counts ", std::to_string(n),
                          n == 1 ? " pattern" : " patterns"));
    }
    if (next_) next_->post(event, mayWait);
  }

 private:
  ErrorOutput& errors_;
  pc::EventSink* next_;
};
}  // namespace

SessionResult runSession(const std::vector<std::string>& args, const ProgramEntry& program,
                         const SessionEnvironment& environment) {
  SessionResult result;
  ErrorOutput errors(environment.liveErr);
  // Lines from host threads (the hooks) go the same way, at once.
  auto errorLine = [&](const std::string& line) { errors.line(line); };
  std::unique_ptr<EventRecord> record;
  auto hostError = [&](const std::string& message) {
    errors.line(message);
    result.err = errors.lines();
    result.status = kHostErrorStatus;
    if (record) record->finish(kHostErrorStatus, "host-error", message);
    return result;
  };

  HostOptions options;
  if (auto error = parseHostOptions(args, options)) {
    EventSettings settings;
    settings.path = eventsOption(args);
    std::string ignored;
    if (settings.path) record = EventRecord::open(settings, errorLine, ignored);
    return hostError(*error);
  }
  if (options.help) {
    result.out = helpText();
    return result;
  }
  if (options.version) {
    result.out = versionText();
    return result;
  }
  // EV_KERNEL forces the comparison kernel: the machine's configuration
  // carries it to the program; empty or auto leaves the choice to it.
  std::string forcedKernel;
  if (const char* kernel = std::getenv("EV_KERNEL")) {
    std::optional<std::string> name = pc::forcedKernelName(kernel);
    if (!name) return hostError(pc::kernelNameRefusal(kernel));
    forcedKernel = std::move(*name);
  }
  if (options.listDevices) {
    std::vector<std::string> notes;
    result.out = audioDeviceListing(notes);
    for (const std::string& note : notes) result.err += kPrefix + note + "\n";
    return result;
  }

  if (options.events || !options.hook.empty()) {
    EventSettings settings;
    settings.path = options.events;
    settings.hook = options.hook;
    settings.hookTimeLimit = environment.hookTimeLimit;
    std::string error;
    record = EventRecord::open(settings, errorLine, error);
    if (!record) return hostError(error);
    result.eventsOnStdout = record->toStandardOutput();
  }

  if (options.scores == "-" && options.events == "-")
    return hostError("--scores=- and --events=-: only one of them can write to standard output");

  // One process in a working folder at a time, for the whole run: a second
  // one is refused before it touches anything there.
  std::unique_ptr<FolderLock> folderLock;
  if (environment.lockWorkingFolder) {
    std::string error;
    folderLock = FolderLock::take(environment.workingDirectory, FolderLock::Kind::Exclusive, error);
    if (!folderLock) return hostError(error);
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
      errors.line(error + "; running headless");
    }
  }
  const bool headless = window == nullptr;
  // Without a screen, its messages are read along for standard error.
  ScreenMessages* screen = nullptr;
  if (headless) {
    auto reader = std::make_unique<ScreenMessages>(errors);
    screen = reader.get();
    interfaces.screenText = std::move(reader);
  }

  AudioChoice audio;
  if (auto error = openAudio(options, headless, environment.devicesAllowed, interfaces, audio))
    return hostError(*error);

  if (record) record->setSources(audio.inputs);
  interfaces.events = record.get();
  // --show-kernel: every run's start says which kernel counts it.
  std::optional<KernelNotice> kernelNotice;
  if (options.showKernel) {
    kernelNotice.emplace(errors, interfaces.events);
    interfaces.events = &*kernelNotice;
  }

  // Every block's scores: for the trace, the picture, and the summary that
  // ends a headless file scan.
  const bool summaryWanted = headless && anyFileInput(interfaces);
  std::unique_ptr<ScoreTrace> trace;
  if (options.scores || options.plot || summaryWanted) {
    ScoreTraceSettings settings;
    settings.csv = options.scores;
    settings.plot = options.plot;
    std::string error;
    trace = ScoreTrace::open(settings, interfaces.events, error);
    if (!trace) return hostError(error);
    interfaces.events = trace.get();
    interfaces.scores = trace.get();
    result.eventsOnStdout |= trace->toStandardOutput();
  }

  pc::MachineConfig config = options.machine;
  config.kernel = forcedKernel;
  config.clockMode = options.clockMode.value_or(environment.clockMode.value_or(
      headless && !audio.live ? pc::ClockMode::Fast : pc::ClockMode::RealTime));

  // The window's close button asks the machine to quit, from the display
  // thread; before the machine exists it is kept for it.
  std::mutex machineMutex;
  pc::Machine* running = nullptr;
  bool closed = false;
  auto close = [&] {
    // Under the same rule as SIGTERM once the signals are watched.
    if (requestQuitByWindow()) return;
    std::lock_guard lock(machineMutex);
    closed = true;
    if (running) running->requestQuit();
  };

  // The pictures the window has shown, for the exit record.
  ShownPictures shown;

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
    if (environment.handleSignals)
      signals.emplace(machine, [&record](int signal) {
        if (record) record->forced(signal);
      });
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

    std::optional<ProgressLine> progress;
    if (headless && environment.liveErr && anyFileInput(interfaces) &&
        options.progress.value_or(environment.errIsTerminal))
      progress.emplace(errors, [&interfaces, screen] { return scanned(interfaces, *screen); });
    try {
      program(machine);
      result.status = 0;
    } catch (const pc::Terminated& end) {
      result.status = end.code;
    } catch (const std::exception& e) {
      if (record)
        record->finish(kHostErrorStatus, "host-error", joined("internal error: ", e.what()));
      throw;
    }
    progress.reset();
    if (trace) {
      for (const std::string& line : trace->finish()) errors.line(line);
      const std::vector<PatternSummary> summary = trace->summary();
      if (summaryWanted) {
        for (const PatternSummary& pattern : summary)
          errors.line(summaryLine(pattern, trace->threshold()));
      }
      if (record) {
        std::string members;
        if (summaryWanted && !summary.empty())
          members += joined(",\"summary\":", summaryJson(summary));
        if (options.scores)
          members += joined(",\"scores_dropped\":", std::to_string(trace->dropped()));
        record->addExitMembers(members);
      }
    }
    // What is left on the screen is shown in the window before the exit
    // record counts the pictures: those the display changed to, those shown.
    machine.vga().presentFrame();
    if (!headless) {
      shown.settle(interfaces.frames, std::chrono::seconds(1));
      if (record)
        record->addExitMembers(
            joined(",\"frames_drawn\":", std::to_string(interfaces.frames.posts()),
                   ",\"frames_shown\":", std::to_string(shown.count())));
    }
    // The exit record, once every event before it is written; then the hooks
    // still running are waited for (a signal meanwhile still ends the process).
    if (record) record->finish(result.status, "return");
    signals.reset();

    // In text mode the last screen is written out for the shell.
    machine.vga().render(result.screen);
    result.textMode = machine.vga().mode() == pc::VgaMode::Text3;
    if (result.textMode) result.out += textScreenUtf8(machine.vga());
    if (headless && result.textMode) {
      const std::string refused = refusedOptionsLine(result.out, options.commandTail);
      if (!refused.empty()) errors.line(refused);
    }
    if (machine.quitForNothingLeft())
      errors.line(
          joined("nothing left to wait for (no input file playing, no script events to come): ",
                 "quit after ", std::to_string(pc::kNothingLeftSeconds), " s of waiting"));
    for (const std::string& error : player.errors()) errors.line(error);
    result.err = errors.lines();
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
  PresentPacer pacer(window->refreshRate());
  while (!done) {
    // A picture waiting sets how long to wait for events; one that may not
    // be shown yet waits in the mailbox, where a newer one replaces it.
    int timeoutMs = 250;
    if (interfaces.frames.waiting()) {
      const auto now = PresentPacer::Clock::now();
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pacer.nextAllowed(now) - now);
      timeoutMs = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, timeoutMs));
    }
    window->waitEvents(timeoutMs, interfaces.input, close);
    const auto now = PresentPacer::Clock::now();
    if (now < pacer.nextAllowed(now)) continue;
    shown.taking();
    const bool taken = interfaces.frames.take(*frame);
    if (taken) {
      pacer.presented(now);
      window->present(*frame);
    }
    shown.taken(taken);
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
    SessionEnvironment environment;
    // Messages reach standard error as they come, not only at the end: a
    // run that waits (a refused pattern in real time) says why at once.
    environment.liveErr = [](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    };
    environment.errIsTerminal = ::isatty(STDERR_FILENO) != 0;
    result = runSession(args, program, environment);
  } catch (const std::exception& e) {
    // Not the program's own way out: say so instead of aborting silently.
    std::fprintf(stderr, "%sinternal error: %s\n", kPrefix, e.what());
    return kHostErrorStatus;
  }
  // With the events on standard output, the final screen goes to standard error.
  std::FILE* screen = result.eventsOnStdout ? stderr : stdout;
  std::fwrite(result.out.data(), 1, result.out.size(), screen);
  std::fflush(screen);
  return result.status;
}

}  // namespace host
