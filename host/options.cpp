#include "host/options.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "host/hooks.h"
#include "host/joined.h"
#include "version.h"

namespace host {

namespace {

bool endsWithWav(std::string_view path) {
  if (path.size() < 5) return false;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

std::optional<long> parseInteger(std::string_view text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An input source: device, device:NAME, silence, tone:HZ, or a file path.
std::optional<std::string> checkSource(std::string_view option, std::string_view value) {
  if (value.empty())
    return joined(option, " needs a source (device, device:NAME, a file, silence or tone:HZ)");
  if (value.starts_with("device:") && value.size() == 7)
    return joined(option, "=device: needs a device name");
  if (value.starts_with("tone:")) {
    const auto hz = parseInteger(value.substr(5));
    // The card samples at 6144 Hz: a tone must lie below half of that.
    if (!hz || *hz <= 0 || *hz >= 3072)
      return joined(option, "=", value, ": the tone must be 1..3071 Hz");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parseHostOptions(const std::vector<std::string>& args,
                                            HostOptions& options) {
  // No program option starts with "--": one that stands among the program's
  // options is still a host option. A lone "--" hands the rest over as it is.
  std::string tail;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (!arg.starts_with("--")) {
      tail += ' ';
      tail += arg;
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const bool hasValue = eq != std::string_view::npos;
    const std::string_view value = hasValue ? arg.substr(eq + 1) : std::string_view{};
    auto flag = [&]() -> std::optional<std::string> {
      if (hasValue) return joined(name, " takes no value");
      return std::nullopt;
    };
    auto needValue = [&]() -> std::optional<std::string> {
      if (!hasValue || value.empty()) return joined(name, " needs a value: ", name, "=...");
      return std::nullopt;
    };
    std::optional<std::string> error;
    if (name == "--help") {
      if (!(error = flag())) options.help = true;
    } else if (name == "--version") {
      if (!(error = flag())) options.version = true;
    } else if (name == "--list-devices") {
      if (!(error = flag())) options.listDevices = true;
    } else if (name == "--show-kernel") {
      if (!(error = flag())) options.showKernel = true;
    } else if (name == "--headless") {
      if (!(error = flag())) options.headless = true;
    } else if (name == "--fast") {
      if (!(error = flag())) options.clockMode = pc::ClockMode::Fast;
    } else if (name == "--real-time") {
      if (!(error = flag())) options.clockMode = pc::ClockMode::RealTime;
    } else if (name == "--line-in" || name == "--cd" || name == "--mic") {
      const size_t input = name == "--line-in" ? 0 : name == "--cd" ? 1 : 2;
      if (!hasValue)
        error = joined(name, " needs a source: ", name, "=SRC");
      else if (!(error = checkSource(name, value)))
        options.inputs[input] = std::string(value);
    } else if (name == "--speaker") {
      if (!(error = needValue())) {
        if (value == "device" || value == "none" || endsWithWav(value) ||
            (value.starts_with("device:") && value.size() > 7))
          options.speaker = std::string(value);
        else
          error =
              joined("--speaker=", value, ": expected device, device:NAME, none or a .wav path");
      }
    } else if (name == "--at-end") {
      if (!(error = needValue())) {
        if (value == "quit")
          options.atEnd = AtEnd::Quit;
        else if (value == "silence")
          options.atEnd = AtEnd::Silence;
        else if (value == "loop")
          options.atEnd = AtEnd::Loop;
        else
          error = joined("--at-end=", value, ": expected quit, silence or loop");
      }
    } else if (name == "--machine") {
      if (!(error = needValue())) {
        if (auto bad = pc::parseMachineOption(value, options.machine)) error = *bad;
      }
    } else if (name == "--progress") {
      if (!(error = flag())) options.progress = true;
    } else if (name == "--no-progress") {
      if (!(error = flag())) options.progress = false;
    } else if (name == "--script") {
      if (!(error = needValue())) options.script = std::string(value);
    } else if (name == "--events") {
      if (!(error = needValue())) options.events = std::string(value);
    } else if (name == "--scores") {
      if (!(error = needValue())) options.scores = std::string(value);
    } else if (name == "--plot") {
      if (!(error = needValue())) {
        if (value.size() > 4 && (value.ends_with(".png") || value.ends_with(".PNG")))
          options.plot = std::string(value);
        else
          error = joined("--plot=", value, ": expected a .png path");
      }
    } else if (name == "--on-coincidence") {
      std::string why;
      if (!(error = needValue())) {
        if (auto words = splitWords(value, why))
          options.hook = std::move(*words);
        else
          error = joined("--on-coincidence=", value, ": ", why);
      }
    } else if (name == "--scale") {
      if (!(error = needValue())) {
        const auto n = parseInteger(value);
        if (!n || *n < 1 || *n > 16)
          error = joined("--scale=", value, ": expected a whole number 1..16");
        else
          options.scale = static_cast<int>(*n);
      }
    } else {
      error = joined("unknown host option ", name, " (see --help)");
    }
    if (error) return error;
    if (options.help || options.version || options.listDevices) return std::nullopt;
  }
  for (; i < args.size(); ++i) {
    tail += ' ';
    tail += args[i];
  }
  if (tail.size() > kMaxCommandTail)
    return joined("the program's command line is ", std::to_string(tail.size()),
                  " characters long; DOS hands over at most ", std::to_string(kMaxCommandTail));
  options.commandTail = tail;
  return std::nullopt;
}

std::string helpText() {
  return "Usage: echovane [HOST OPTIONS] [PROGRAM OPTIONS]\n"
         "\n"
         "Arguments starting with -- are host options, wherever they stand; the others\n"
         "are the program's own command line (/sL /v22 /t31 /p1,2 /i /c /a /g).\n"
         "\n"
         "  --headless             no window (the default when no display is available)\n"
         "  --line-in=SRC          what the card's line input hears\n"
         "  --cd=SRC               what the card's CD input hears\n"
         "  --mic=SRC              what the card's microphone input hears\n"
         "                         SRC: device, device:NAME, an audio file, silence,\n"
         "                         tone:HZ (default: device, or silence without one)\n"
         "  --speaker=DST          where playback goes: device, device:NAME, a .wav\n"
         "                         path, none\n"
         "                         (default: device; none when headless)\n"
         "  --at-end=quit|silence|loop\n"
         "                         what a file input does at its end\n"
         "                         (default: quit when headless, else silence)\n"
         "  --fast                 jump the clock while the program waits\n"
         "  --real-time            follow the host's clock\n"
         "                         (default: fast when headless with no live device)\n"
         "  --machine=K=V,...      the virtual hardware: sb=220|240|260|280|none,\n"
         "                         dsp=4.05, irq=2|5|7|10|none, dma=0|1|3|none,\n"
         "                         hdma=5|6|7|none, mmx=auto|0|1, mouse=0|1, vds=0|1\n"
         "  --script=FILE          timed input and screenshots, one event a line:\n"
         "                         TIME key NAME | type TEXT | move X Y | click X Y |\n"
         "                         shot FILE.png | quit   (TIME in seconds)\n"
         "  --scale=N              window scale 1..16 (default: fits the screen)\n"
         "  --progress             one updating line on standard error while a headless\n"
         "                         run scans a file: share done, time scanned,\n"
         "                         coincidences, speed\n"
         "  --no-progress          none (default: on when standard error is a terminal)\n"
         "  --show-kernel          name on standard error, at every run's start, the\n"
         "                         kernel that counts it (see EV_KERNEL below)\n"
         "  --list-devices         print the capture and playback devices, each as\n"
         "                         device:NAME takes it, and exit\n"
         "  --events=FILE|-        one JSON object a line, appended to FILE (- for\n"
         "                         standard output): start, coincidence, refused,\n"
         "                         finish, and a last exit record with the reason\n"
         "  --scores=FILE|-        every block's scores as CSV, FILE emptied first (-\n"
         "                         for standard output): block,input_seconds and one\n"
         "                         column pNNN (0..54) for each compared pattern; each\n"
         "                         run starts with its header line\n"
         "  --plot=FILE.png        at a run's end, a picture of each compared pattern's\n"
         "                         score over the input's time, with the threshold and\n"
         "                         the coincidences (1200 pixels wide, 132 a pattern\n"
         "                         and 64 more)\n"
         "  --on-coincidence=\"PROGRAM ARG...\"\n"
         "                         runs PROGRAM (no shell) on every coincidence, the\n"
         "                         event in ECHOVANE_* variables and on its input\n"
         "  --help                 print this and exit\n"
         "  --version              print the version and exit\n"
         "\n"
         "Environment:\n"
         "  EV_KERNEL=auto|fft|avx2|portable\n"
         "                         the kernel that counts a run's patterns (all give\n"
         "                         the same counts); auto, the default, measures at\n"
         "                         the start which is fastest for each pattern count.\n"
         "                         --machine=mmx=0 always means the scalar kernel.\n"
         "                         --events start records name it as \"kernel\".\n"
         "\n"
         "Exit status: the program's own code (0..255); 2 with a message on standard\n"
         "error when a host option, an input file or a device is wrong. The exit\n"
         "record of --events tells the two apart.\n";
}

std::string versionText() {
  return "echovane " EV_VERSION "\n";
}

}  // namespace host
