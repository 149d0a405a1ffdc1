#include "host/session.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/audio_host.h"
#include "host/audio_spec.h"
#include "host/display_sdl.h"
#include "host/error_output.h"
#include "host/event_record.h"
#include "host/folder_lock.h"
#include "host/headless_messages.h"
#include "host/joined.h"
#include "host/options.h"
#include "host/png.h"
#include "host/present_loop.h"
#include "host/progress.h"
#include "host/score_trace.h"
#include "host/script.h"
#include "host/signals.h"
#include "host/text_screen.h"
#include "pc/kernel_names.h"
#include "pc/vga.h"

namespace host {

namespace {

const char* const kPrefix = "echovane: ";

// A file input: neither a live device nor an endless tone or silence, it
// moves like a tape.
bool isFile(const pc::AudioSource& source) {
  return !source.live() && !source.endless();
}

// What the progress line reports: the file input that has moved furthest,
// which is the one the card captures from.
ProgressSample scanned(const pc::HostInterfaces& interfaces, const HeadlessMessages& messages) {
  ProgressSample sample;
  bool found = false;
  for (const auto& input : interfaces.inputs) {
    if (!input || !isFile(*input)) continue;
    const uint64_t played = input->samplesPlayed();
    if (found && played <= sample.played) continue;
    found = true;
    sample.played = played;
    sample.length = input->length();
  }
  sample.coincidences = messages.coincidences();
  return sample;
}

bool anyFileInput(const pc::HostInterfaces& interfaces) {
  return std::any_of(interfaces.inputs.begin(), interfaces.inputs.end(),
                     [](const auto& input) { return input && isFile(*input); });
}

struct AudioChoice {
  bool live = false;  // a live capture or output device takes part
  // A device was wanted and the host has none: the silence stands in for a
  // live input, so it keeps real time rather than busy a core for nothing.
  bool silenceForDevice = false;
  std::array<std::string, 3> inputs;  // what each input hears, as given or by default
};

// The card's inputs and output as the options choose them, with the
// defaults for what was not given.
std::optional<std::string> openAudio(const HostOptions& options, bool headless,
                                     const SessionEnvironment& environment, ErrorOutput& errors,
                                     pc::HostInterfaces& interfaces, AudioChoice& audio) {
  const AtEnd atEnd = options.atEnd.value_or(headless ? AtEnd::Quit : AtEnd::Silence);
  // Once the command line names an input, the others hear silence: a scan of
  // a file never opens a capture device, whose clock would pace the scan.
  const bool anyNamed = std::any_of(options.inputs.begin(), options.inputs.end(),
                                    [](const auto& input) { return input.has_value(); });
  const bool devicesAllowed = environment.devicesAllowed;
  const bool capture = !anyNamed && devicesAllowed &&
                       (environment.captureDeviceAvailable ? environment.captureDeviceAvailable()
                                                           : captureDeviceAvailable());
  std::vector<std::string> specs;
  for (const std::optional<std::string>& input : options.inputs)
    specs.push_back(input.value_or(capture ? "device" : "silence"));
  // Nothing given and nothing to capture from: the card hears silence, and
  // the person at the screen must be told why, now rather than at the end.
  if (devicesAllowed && !capture && !anyNamed) {
    errors.line(joined("no capture device found, so the card's inputs hear silence; ",
                       kChooseCaptureDevice));
    audio.silenceForDevice = true;
  }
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
  std::string why;
  const std::optional<SinkSpec> sink = parseSink(speaker, why);
  audio.live |= sink && sink->kind == SinkSpec::Kind::Device;
  return std::nullopt;
}

// The program sees every slot of a patterns folder it cannot read as empty,
// and would say there are no patterns; the system's reason is said instead.
// A missing folder is no fault: the program makes it.
std::optional<std::string> unreadablePatterns(const std::string& workingDirectory) {
  const std::string folder = workingDirectory + "/patterns";
  DIR* dir = ::opendir(folder.c_str());
  if (dir) {
    ::closedir(dir);
    return std::nullopt;
  }
  if (errno == ENOENT) return std::nullopt;
  return joined("patterns/ cannot be read (", std::strerror(errno),
                "), so every pattern slot looks empty to the program");
}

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

// Passes every event on, and says once when a run compares an input that the
// command line named nothing for while it named another: the named one is
// not heard.
class InputNotice : public pc::EventSink {
 public:
  InputNotice(ErrorOutput& errors, const std::array<std::optional<std::string>, 3>& named,
              pc::EventSink* next)
      : errors_(errors), named_(named), next_(next) {}
  void post(const pc::ProgramEvent& event, bool mayWait) override {
    if (event.kind == pc::ProgramEvent::Kind::Start && !told_) {
      const size_t heard = static_cast<size_t>(event.input);
      for (size_t i = 0; i < named_.size() && !named_[heard]; ++i) {
        if (!named_[i]) continue;
        told_ = true;
        errors_.line(joined(kOptions[i], "=", *named_[i], ": not heard, as the run compares the ",
                            kNames[heard], " input (/s", kLetters[heard], "), which hears ",
                            "silence; add /s", kLetters[i], " to compare the ", kNames[i],
                            " input"));
        break;
      }
    }
    if (next_) next_->post(event, mayWait);
  }

 private:
  static constexpr std::array<const char*, 3> kOptions = {"--line-in", "--cd", "--mic"};
  static constexpr std::array<const char*, 3> kNames = {"line-in", "cd", "mic"};
  static constexpr std::array<const char*, 3> kLetters = {"L", "C", "M"};
  ErrorOutput& errors_;
  const std::array<std::optional<std::string>, 3>& named_;
  pc::EventSink* next_;
  bool told_ = false;
};

// One run in three stages: opening the host (options, record, folder, script,
// window, audio), running the machine with the program on it, and, with a
// window, presenting while the machine runs on a thread of its own. Members
// are declared in the order they open, so they close in the reverse one.
class Session {
 public:
  Session(const ProgramEntry& program, const SessionEnvironment& environment)
      : program_(program), environment_(environment), errors_(environment.liveErr) {}

  SessionResult run(const std::vector<std::string>& args) {
    if (environment_.handleSignals) earlyQuit_.emplace();
    if (!openHost(args)) return std::move(result_);
    if (!window_) {
      runMachine();
    } else {
      presentWhileRunning(
          *window_, interfaces_, shown_, [this] { closeWindow(); }, [this] { runMachine(); });
    }
    return std::move(result_);
  }

 private:
  // False when the session ends here: --help and the like, or a host error.
  bool openHost(const std::vector<std::string>& args);
  void runMachine();
  // The window's close button asks the machine to quit, from the display
  // thread; before the machine exists it is kept for it.
  void closeWindow();
  bool hostError(const std::string& message);
  // Takes the working folder for this run; false, with `error`, when another holds it.
  bool lockFolder(std::string& error);

  const ProgramEntry& program_;
  const SessionEnvironment& environment_;
  SessionResult result_;
  ErrorOutput errors_;
  HostOptions options_;
  std::unique_ptr<FolderLock> folderLock_;
  std::unique_ptr<EventRecord> record_;
  std::vector<ScriptEvent> script_;
  pc::HostInterfaces interfaces_;
  pc::Display* window_ = nullptr;  // null: headless
  ShownPictures shown_;            // the pictures the window has shown
  AudioChoice audio_;
  // Without a screen, what it would say goes to standard error.
  std::optional<HeadlessMessages> headlessMessages_;
  std::optional<KernelNotice> kernelNotice_;
  std::optional<InputNotice> inputNotice_;
  std::unique_ptr<ScoreTrace> trace_;
  bool summaryWanted_ = false;  // a headless file scan ends with each pattern's summary
  pc::MachineConfig config_;

  std::mutex machineMutex_;
  pc::Machine* running_ = nullptr;
  bool closed_ = false;
  // Quit requests until the machine's own watcher takes over.
  std::optional<EarlyQuit> earlyQuit_;
};

bool Session::hostError(const std::string& message) {
  // A wait the request interrupted failed for that reason alone: a quit.
  if (const int signal = earlyQuit_ ? EarlyQuit::requested() : 0) {
    const char* name = sigabbrev_np(signal);
    errors_.line(joined("quit request (SIG", name ? name : "?",
                        ") before the run started: nothing was run"));
    result_.err = errors_.lines();
    result_.status = 0;
    if (record_) record_->finish(0, "quit");
    return false;
  }
  errors_.line(message);
  result_.err = errors_.lines();
  result_.status = kHostErrorStatus;
  if (record_) record_->finish(kHostErrorStatus, "host-error", message);
  return false;
}

bool Session::lockFolder(std::string& error) {
  if (!environment_.lockWorkingFolder || folderLock_) return true;
  folderLock_ = FolderLock::take(environment_.workingDirectory, FolderLock::Kind::Exclusive, error);
  return folderLock_ != nullptr;
}

bool Session::openHost(const std::vector<std::string>& args) {
  // Lines from host threads (the hooks) go the same way, at once.
  auto errorLine = [this](const std::string& line) { errors_.line(line); };
  if (auto error = parseHostOptions(args, options_)) {
    // The record tells of the error, wherever among the options it is named;
    // a folder another run holds is left alone, its record included.
    EventSettings settings;
    settings.path = options_.events;
    std::string ignored;
    if (settings.path && lockFolder(ignored))
      record_ = EventRecord::open(settings, errorLine, ignored);
    return hostError(*error);
  }
  if (options_.help) {
    result_.out = helpText();
    return false;
  }
  if (options_.version) {
    result_.out = versionText();
    return false;
  }
  // EV_KERNEL forces the comparison kernel: the machine's configuration
  // carries it to the program; empty or auto leaves the choice to it.
  std::string forcedKernel;
  if (const char* kernel = std::getenv("EV_KERNEL")) {
    std::optional<std::string> name = pc::forcedKernelName(kernel);
    if (!name) return hostError(pc::kernelNameRefusal(kernel));
    forcedKernel = std::move(*name);
  }
  if (options_.listDevices) {
    std::vector<std::string> notes;
    result_.out = audioDeviceListing(notes);
    for (const std::string& note : notes) errors_.line(note);
    result_.err = errors_.lines();
    return false;
  }

  // One process in a working folder at a time, for the whole run: a second
  // one is refused before it opens anything, the first one's record included.
  if (std::string error; !lockFolder(error)) return hostError(error);

  if (options_.events || !options_.hook.empty()) {
    EventSettings settings;
    settings.path = options_.events;
    settings.hook = options_.hook;
    settings.hookTimeLimit = environment_.hookTimeLimit;
    settings.hookGap = options_.hookGap;
    std::string error;
    record_ = EventRecord::open(settings, errorLine, error);
    if (!record_) return hostError(error);
    result_.eventsOnStdout = record_->toStandardOutput();
  }
  if (options_.hookGap > 0 && options_.hook.empty())
    return hostError("--hook-gap spaces the hooks of --on-coincidence, and none is given");

  if (options_.scores == "-" && options_.events == "-")
    return hostError("--scores=- and --events=-: only one of them can write to standard output");

  if (options_.script)
    if (auto error = loadScript(*options_.script, script_)) return hostError(*error);

  interfaces_.workingDirectory = environment_.workingDirectory;
  if (auto unreadable = unreadablePatterns(environment_.workingDirectory))
    errors_.line(*unreadable);

  // The window, unless asked not to or there is no display to open it on.
  if (!options_.headless && environment_.windowAllowed && displayAvailable()) {
    std::string error;
    std::unique_ptr<pc::Display> display = SdlDisplay::open(options_.scale, error);
    if (display && environment_.wrapDisplay) display = environment_.wrapDisplay(std::move(display));
    if (display) {
      window_ = display.get();
      interfaces_.display = std::move(display);
    } else {
      errors_.line(error + "; running headless");
    }
  }
  const bool headless = window_ == nullptr;

  if (auto error = openAudio(options_, headless, environment_, errors_, interfaces_, audio_))
    return hostError(*error);

  if (record_) record_->setSources(audio_.inputs);
  // A window run's exit record tells what was drawn and what was shown.
  if (record_ && !headless)
    record_->countFrames([this] {
      return FrameCounts{interfaces_.frames.posts(), shown_.count()};
    });
  interfaces_.events = record_.get();
  if (headless) {
    headlessMessages_.emplace(errors_, interfaces_.events);
    interfaces_.events = &*headlessMessages_;
  }
  if (std::any_of(options_.inputs.begin(), options_.inputs.end(),
                  [](const auto& input) { return input.has_value(); })) {
    inputNotice_.emplace(errors_, options_.inputs, interfaces_.events);
    interfaces_.events = &*inputNotice_;
  }
  // --show-kernel: every run's start says which kernel counts it.
  if (options_.showKernel) {
    kernelNotice_.emplace(errors_, interfaces_.events);
    interfaces_.events = &*kernelNotice_;
  }

  // Every block's scores: for the trace, the picture, and the summary that
  // ends a headless file scan.
  summaryWanted_ = headless && anyFileInput(interfaces_);
  if (options_.scores || options_.plot || summaryWanted_) {
    ScoreTraceSettings settings;
    settings.csv = options_.scores;
    settings.plot = options_.plot;
    std::string error;
    trace_ = ScoreTrace::open(settings, interfaces_.events, error);
    if (!trace_) return hostError(error);
    interfaces_.events = trace_.get();
    interfaces_.scores = trace_.get();
    result_.eventsOnStdout |= trace_->toStandardOutput();
  }

  config_ = options_.machine;
  config_.kernel = forcedKernel;
  config_.clockMode = options_.clockMode.value_or(environment_.clockMode.value_or(
      headless && !audio_.live && !audio_.silenceForDevice ? pc::ClockMode::Fast
                                                           : pc::ClockMode::RealTime));
  result_.clockMode = config_.clockMode;
  return true;
}

void Session::closeWindow() {
  // Under the same rule as SIGTERM once the signals are watched.
  if (requestQuitByWindow()) return;
  std::lock_guard lock(machineMutex_);
  closed_ = true;
  if (running_) running_->requestQuit();
}

void Session::runMachine() {
  const bool headless = window_ == nullptr;
  pc::Machine machine(config_, interfaces_);
  {
    std::lock_guard lock(machineMutex_);
    running_ = &machine;
    if (closed_) machine.requestQuit();
  }
  struct Leave {
    Session& session;
    ~Leave() {
      std::lock_guard lock(session.machineMutex_);
      session.running_ = nullptr;
    }
  } leave{*this};
  machine.setCommandTail(options_.commandTail);
  std::optional<QuitSignals> signals;
  if (environment_.handleSignals) {
    // The watcher restores what it found: the early handlers go first.
    const bool quitEarly = earlyQuit_ && EarlyQuit::requested();
    earlyQuit_.reset();
    signals.emplace(machine, [this](int signal) {
      if (record_) record_->forced(signal);
    });
    if (quitEarly) machine.requestQuit();
  }
  ScriptPlayer player(machine, script_,
                      [&machine](const std::string& file) -> std::optional<std::string> {
                        // The picture as the program has drawn it at this moment, without the
                        // pointer.
                        auto frame = std::make_unique<pc::Frame>();
                        machine.vga().render(*frame);
                        return writePng(file, *frame);
                      });
  // Unattended: with no window and no live device only the script can answer
  // the program, so a wait that outlasts it and every input file must end.
  if (headless && !audio_.live && config_.clockMode != pc::ClockMode::RealTime)
    machine.quitWhenNothingLeft([&player] { return !player.finished(); });
  // In real time (a live device, --real-time) the input moves on, but a
  // refusal or a file error that waits for a key is as stuck as in fast time.
  else if (headless)
    machine.quitWhenLeftWaiting(
        [this, &player] { return player.finished() && headlessMessages_->leftWaiting(); });

  std::optional<ProgressLine> progress;
  if (headless && environment_.liveErr && anyFileInput(interfaces_) &&
      options_.progress.value_or(environment_.errIsTerminal))
    progress.emplace(errors_, [this] { return scanned(interfaces_, *headlessMessages_); });
  try {
    program_(machine);
    result_.status = 0;
  } catch (const pc::Terminated& end) {
    result_.status = end.code;
  } catch (const std::exception& e) {
    if (record_)
      record_->finish(kHostErrorStatus, "host-error", joined("internal error: ", e.what()));
    throw;
  }
  progress.reset();
  if (trace_) {
    for (const std::string& line : trace_->finish()) errors_.line(line);
    const std::vector<PatternSummary> summary = trace_->summary();
    if (summaryWanted_)
      for (const PatternSummary& pattern : summary)
        errors_.line(summaryLine(pattern, trace_->threshold()));
    if (record_) {
      std::string members;
      if (summaryWanted_ && !summary.empty())
        members += joined(",\"summary\":", summaryJson(summary));
      if (options_.scores)
        members += joined(",\"scores_dropped\":", std::to_string(trace_->dropped()));
      record_->addExitMembers(members);
    }
  }
  // What is left on the screen is shown in the window before the exit record
  // counts the pictures; a picture still waiting is shown first, or the last
  // one would replace it unseen.
  if (window_) shown_.settle(interfaces_.frames, std::chrono::seconds(1));
  machine.vga().presentFrame();
  if (window_) shown_.settle(interfaces_.frames, std::chrono::seconds(1));
  // The exit record, once every event before it is written; then the hooks
  // still running are waited for (a signal meanwhile still ends the process).
  if (record_) record_->finish(result_.status, "return");
  signals.reset();

  // In text mode the last screen is written out for the shell.
  machine.vga().render(result_.screen);
  result_.textMode = machine.vga().mode() == pc::VgaMode::Text3;
  if (result_.textMode && !options_.quiet) result_.out += textScreenUtf8(machine.vga());
  // A file input without /i: the program sat at its start-up sound, which no
  // file can answer; only a comparison run scans the file.
  if (machine.quitForNothingLeft() && anyFileInput(interfaces_) && headlessMessages_ &&
      headlessMessages_->quitBeforeComparing())
    errors_.line(joined("nothing left to wait for: a file input is scanned by a comparison run, ",
                        "and none was started; add /i to start one at once"));
  else if (machine.quitForNothingLeft())
    errors_.line(
        joined("nothing left to wait for (no input file playing, no script events to come): ",
               "quit after ", std::to_string(pc::kNothingLeftSeconds), " s of waiting"));
  for (const std::string& error : player.errors()) errors_.line(error);
  result_.err = errors_.lines();
}

}  // namespace

SessionResult runSession(const std::vector<std::string>& args, const ProgramEntry& program,
                         const SessionEnvironment& environment) {
  return Session(program, environment).run(args);
}

int runEchovane(int argc, char** argv, const ProgramEntry& program) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  SessionResult result;
  try {
    // A reader that went away (standard error into `head`) loses what is
    // written to it, and the run goes on to its listing and exit record.
    std::signal(SIGPIPE, SIG_IGN);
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
