/*
 * Turns the command line into HostOptions, the command tail for the DOS program, and the texts of
 * --help and --version. A single table drives both parsing and help: its rows carry an option's
 * spelling, the form of its value, a setter and the explanation, so a new option is added as a new
 * row. The parser splits an argument into name and value, finds the row and calls its setter,
 * which writes into the options and answers nothing, or a message when it refuses the value.
 * Scanning goes on after a refusal, so options may be partly filled when an error comes back.
 */
#include "host/options.h"

#include <array>
#include <charconv>
#include <cmath>

#include "host/audio_spec.h"
#include "host/hooks.h"
#include "host/joined.h"
#include "version.h"

namespace host {

namespace {

using Error = std::optional<std::string>;

// The whole text has to be the number: "8x" stops at the x and is refused, as are an empty text, a
// leading blank or plus sign, and a value too large for long.
std::optional<long> parseInteger(std::string_view text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The longest --hook-gap: a day.
constexpr double kMaxHookGap = 86400;

// Fixed notation refuses "1e3", because reading stops at the e. from_chars does accept "inf" and
// "nan", so the result is tested for being finite. A negative number passes here; the caller
// checks the range.
std::optional<double> parseSeconds(std::string_view text) {
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The control characters of an argument as escapes (\n, \x07), so that a
// refusal that names it stays one line.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Unsigned, since a plain char may be signed: a byte from 0x80 up would then be negative,
    // count as below 0x20 and give a negative index into kHex.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      // Two hex digits, high half first: 0x1B gives 1 and 11, so \x1b.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable in the message.
      out += c;
    }
  }
  return out;
}

// The common form of a refused value, for example "--scale=99: expected a whole number 1..16". The
// equals sign appears even when the value came as a separate argument.
std::string bad(std::string_view name, std::string_view value, std::string_view why) {
  return joined(name, "=", value, ": ", why);
}

// `input` by pc::CardInput.
Error setInput(HostOptions& options, size_t input, std::string_view name, std::string_view value) {
  std::string why;
  // The parse serves only as a check, with its reason in `why`; what the options keep is the text
  // itself.
  if (!parseSource(value, why)) return bad(name, value, why);
  options.inputs[input] = std::string(value);
  return std::nullopt;
}

// Where the column of explanations begins in --help.
constexpr size_t kHelpColumn = 25;

// The order of the rows is the order in --help. An empty value form marks a switch: the parser
// refuses a value for it and hands its setter an empty one. Where a form is given, the setter is
// called only with a non-empty value. A newline in the explanation starts a new line in the help
// column, and the short name comes last so that rows without one can leave it out.
const HostOption kHostOptions[] = {
    {"--headless", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.headless = true;
       return std::nullopt;
     },
     "no window (the default when no display is available)"},
    {"--line-in", "SRC",
     [](HostOptions& o, std::string_view name, std::string_view value) {
       return setInput(o, 0, name, value);
     },
     "what the card's line input hears"},
    {"--cd", "SRC",
     [](HostOptions& o, std::string_view name, std::string_view value) {
       return setInput(o, 1, name, value);
     },
     "what the card's CD input hears"},
    {"--mic", "SRC",
     [](HostOptions& o, std::string_view name, std::string_view value) {
       return setInput(o, 2, name, value);
     },
     "what the card's microphone input hears\n"
     "SRC: device, device:NAME, an audio file, - (standard\n"
     "input: WAV, AU or OGG), silence, tone:HZ\n"
     "(default: device, or silence without one;\n"
     "once an input is named, the others hear silence)"},
    {"--speaker", "DST",
     [](HostOptions& o, std::string_view name, std::string_view value) -> Error {
       std::string why;
       if (!parseSink(value, why)) return bad(name, value, why);
       o.speaker = std::string(value);
       return std::nullopt;
     },
     "where playback goes: device, device:NAME, a .wav\n"
     "path, none\n"
     "(default: device; none when headless)"},
    {"--at-end", "quit|silence|loop",
     [](HostOptions& o, std::string_view name, std::string_view value) -> Error {
       if (value == "quit")
         o.atEnd = AtEnd::Quit;
       else if (value == "silence")
         o.atEnd = AtEnd::Silence;
       else if (value == "loop")
         o.atEnd = AtEnd::Loop;
       else
         return bad(name, value, "expected quit, silence or loop");
       return std::nullopt;
     },
     "what a file input does at its end\n"
     "(default: quit when headless, else silence)"},
    {"--fast", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       // Shares its field with --real-time, so the later of the two on the command line wins.
       o.clockMode = pc::ClockMode::Fast;
       return std::nullopt;
     },
     "jump the clock while the program waits"},
    {"--real-time", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.clockMode = pc::ClockMode::RealTime;
       return std::nullopt;
     },
     "follow the host's clock\n"
     "(default: fast when headless with no live device)"},
    {"--machine", "K=V,...",
     [](HostOptions& o, std::string_view, std::string_view value) -> Error {
       // The message goes back as parseMachineOption words it, without the name and value that
       // bad() puts in front.
       return pc::parseMachineOption(value, o.machine);
     },
     "the virtual hardware: sb=220|240|260|280|none,\n"
     "dsp=4.05, irq=2|5|7|10|none, dma=0|1|3|none,\n"
     "hdma=5|6|7|none, mmx=auto|0|1, mouse=0|1, vds=0|1"},
    {"--script", "FILE",
     [](HostOptions& o, std::string_view, std::string_view value) -> Error {
       o.script = std::string(value);
       return std::nullopt;
     },
     "timed input and screenshots, one event a line:\n"
     "TIME key NAME | type TEXT | move X Y | click X Y |\n"
     "shot FILE.png | quit   (TIME in seconds)"},
    {"--scale", "N",
     [](HostOptions& o, std::string_view name, std::string_view value) -> Error {
       const auto n = parseInteger(value);
       // The range is checked while the number is still a long, so the cast to int below cannot
       // turn a huge number into a small one.
       if (!n || *n < 1 || *n > 16) return bad(name, value, "expected a whole number 1..16");
       o.scale = static_cast<int>(*n);
       return std::nullopt;
     },
     "window scale 1..16 (default: fits the screen)"},
    {"--progress", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.progress = true;
       return std::nullopt;
     },
     "one updating line on standard error while a headless\n"
     "run scans a file: share done, time scanned,\n"
     "coincidences, speed"},
    {"--no-progress", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       // Writes the same field as --progress; the later one counts.
       o.progress = false;
       return std::nullopt;
     },
     "none (default: on when standard error is a terminal)"},
    {"--quiet", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.quiet = true;
       return std::nullopt;
     },
     "no final text screen on standard output", "-q"},
    {"--show-kernel", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.showKernel = true;
       return std::nullopt;
     },
     "name on standard error, at every run's start, the\n"
     "kernel that counts it (see EV_KERNEL below)"},
    {"--list-devices", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.listDevices = true;
       return std::nullopt;
     },
     "print the capture and playback devices, each as\n"
     "device:NAME takes it, and exit"},
    {"--events", "FILE|-",
     [](HostOptions& o, std::string_view, std::string_view value) -> Error {
       o.events = std::string(value);
       return std::nullopt;
     },
     "one JSON object a line, appended to FILE (- for\n"
     "standard output): start, coincidence, refused,\n"
     "finish, and a last exit record with the reason"},
    {"--scores", "FILE|-",
     [](HostOptions& o, std::string_view, std::string_view value) -> Error {
       o.scores = std::string(value);
       return std::nullopt;
     },
     "every block's scores as CSV, FILE emptied first (-\n"
     "for standard output): block,input_seconds and one\n"
     "column pNNN (0..54) for each compared pattern; each\n"
     "run starts with its header line"},
    {"--plot", "FILE.png",
     [](HostOptions& o, std::string_view name, std::string_view value) -> Error {
       // More than four characters are needed so that a bare ".png" is refused while "a.png"
       // passes. Only the all-lower and all-upper endings are taken, not ".Png".
       if (value.size() <= 4 || !(value.ends_with(".png") || value.ends_with(".PNG")))
         return bad(name, value, "expected a .png path");
       o.plot = std::string(value);
       return std::nullopt;
     },
     "at a run's end, a picture of each compared pattern's\n"
     "score over the input's time, with the threshold and\n"
     "the coincidences (1200 pixels wide, 132 a pattern\n"
     "and 64 more)"},
    {"--on-coincidence", "\"PROGRAM ARG...\"",
     [](HostOptions& o, std::string_view name, std::string_view value) -> Error {
       std::string why;
       // Quotes are resolved here, so "notify 'a b'" becomes the two words notify and a b. Only
       // the splitting can fail at this point; whether the program can be started is not looked
       // up.
       auto words = splitWords(value, why);
       if (!words) return bad(name, value, why);
       o.hook = std::move(*words);
       return std::nullopt;
     },
     "runs PROGRAM (no shell) on every coincidence, the\n"
     "event in ECHOVANE_* variables and on its input"},
    {"--hook-gap", "SECONDS",
     [](HostOptions& o, std::string_view name, std::string_view value) -> Error {
       const auto seconds = parseSeconds(value);
       // Both ends are allowed: 0 and 86400 pass.
       if (!seconds || *seconds < 0 || *seconds > kMaxHookGap)
         return bad(name, value, "expected seconds from 0 to 86400 (30, 2.5)");
       o.hookGap = *seconds;
       return std::nullopt;
     },
     "a pattern's hook runs at most once in SECONDS of the\n"
     "input; the coincidences between are hook-skipped\n"
     "records (default: 0, every one runs)"},
    {"--help", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.help = true;
       return std::nullopt;
     },
     "print this and exit", "-h"},
    {"--version", "",
     [](HostOptions& o, std::string_view, std::string_view) -> Error {
       o.version = true;
       return std::nullopt;
     },
     "print the version and exit, given alone", "-V"},
};

// The pointer leads into the static table and stays valid for the whole run. The test for an empty
// short name keeps an empty `name` from matching the rows that have none.
const HostOption* findOption(std::string_view name) {
  for (const HostOption& option : kHostOptions)
    if (option.name == name || (!option.shortName.empty() && option.shortName == name))
      return &option;
  return nullptr;
}

// A host option, or a lone "-" (standard input as a value).
bool isOption(std::string_view arg) {
  // "--" counts as an option here, so "--line-in --" does not swallow it as a value. A value that
  // itself starts with "-" has to be attached with an equals sign, as in --script=-x.
  return arg.starts_with('-') && arg != "-";
}

}  // namespace

std::span<const HostOption> hostOptionTable() {
  return kHostOptions;
}

// Answers nothing when the caller can go on, else the message to show. Options are written as they
// are met, so after an error some are already set, but the command tail is stored only when
// everything has passed.
std::optional<std::string> parseHostOptions(const std::vector<std::string>& args,
                                            HostOptions& options) {
  // No program option starts with "-": one that stands among the program's
  // options is still a host option. A lone "--" hands the rest over as it is.
  std::string tail;
  std::optional<std::string> firstError;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (!isOption(arg)) {
      // Every word brings its own leading blank, so "/sL /v22" becomes " /sL /v22", nine
      // characters; these blanks count toward the length limit below.
      tail += ' ';
      tail += arg;
      continue;
    }
    // Only long options are split, at the first equals sign: --plot=a=b.png has the value a=b.png.
    // "-q=1" is looked up whole and is therefore unknown.
    const size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, eq);
    // Kept optional to tell "--quiet=" (a value, though empty, and refused) from plain "--quiet".
    std::optional<std::string_view> value;
    if (eq != std::string_view::npos) value = arg.substr(eq + 1);
    std::optional<std::string> error;
    const HostOption* option = findOption(name);
    if (!option) {
      error = joined("unknown host option ", name, " (see --help)");
    } else if (option->value.empty()) {
      if (value)
        error = joined(name, " takes no value");
      else
        error = option->set(options, name, {});
    } else {
      // --name VALUE: the next argument, unless it ends the host options or
      // is one itself.
      if (!value && i + 1 < args.size() && !isOption(args[i + 1])) value = args[++i];
      if (!value || value->empty())
        error = joined(name, " needs a value: ", name, "=", option->value);
      else
        error = option->set(options, name, *value);
    }
    // A script that passes more than the version asked for something else.
    if (!error && options.version && args.size() > 1)
      error = joined(name, " stands alone: '", args[i == 0 ? 1 : 0], "' given with it");
    // Later refusals are dropped, as they may only follow from the first.
    if (error && !firstError) firstError = std::move(error);
    // These three end the scan at once: what follows is not read and the command tail stays as it
    // was. After an earlier error they no longer do so, and the error is reported instead.
    if (!firstError && (options.help || options.version || options.listDevices))
      return std::nullopt;
  }
  if (firstError) return printable(*firstError);
  // Without a "--", `i` already stands at the end and nothing is added. After one, even words that
  // look like host options go to the program: "-- --fast" hands over " --fast".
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
  std::string text =
      "Usage: echovane [HOST OPTIONS] [PROGRAM OPTIONS]\n"
      "\n"
      "Arguments starting with - are host options, wherever they stand; the others\n"
      "are the program's own command line (/sL /v22 /t31 /p1,2 /i /c /a /g). A value\n"
      "follows its option after = or as the next argument (--line-in=in.wav,\n"
      "--line-in in.wav); - as an input is standard input (--line-in=-).\n"
      "\n";
  for (const HostOption& option : kHostOptions) {
    std::string left = option.shortName.empty() ? joined("  ", option.name)
                                                : joined("  ", option.shortName, ", ", option.name);
    if (!option.value.empty()) left += joined("=", option.value);
    text += left;
    std::string_view help = option.help;
    bool first = true;
    while (!help.empty()) {
      const size_t end = help.find('\n');
      const std::string_view line = help.substr(0, end);
      // The explanation starts beside the option if at least two blanks fit between: "
      // --headless" is 12 characters and gets 13 blanks. "  --at-end=quit|silence|loop" is 28, so
      // its explanation starts on the next line, where all further lines go too.
      if (first && left.size() + 2 <= kHelpColumn)
        text.append(kHelpColumn - left.size(), ' ');
      else
        text += '\n' + std::string(kHelpColumn, ' ');
      first = false;
      text += line;
      // Without another newline the rest becomes empty, which ends the loop.
      help = end == std::string_view::npos ? std::string_view{} : help.substr(end + 1);
    }
    text += '\n';
  }
  text +=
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
  return text;
}

// EV_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
std::string versionText() {
  return "echovane " EV_VERSION "\n";
}

}  // namespace host
