/*
 * Feeds argument lists to host::parseHostOptions and checks the fields it sets, the tail it leaves
 * for the program and the wording of its refusals. The parser returns nullopt when all is well and
 * one line of error otherwise, and writes into the HostOptions it is handed, so the tests give a
 * new one to every parse. The widest test walks host::hostOptionTable(), takes a good and a
 * refused value from kValues and compares the results through described(). A new option therefore
 * needs a row in kValues, and the field its value sets needs a place in described().
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "host/audio_host.h"

namespace {

using host::HostOptions;

TEST(HostOptions, HostOptionsAndTheCommandTail) {
  HostOptions o;
  // Each of the program's arguments goes into the tail with one space before it, the first
  // included.
  ASSERT_EQ(host::parseHostOptions(
                {"--headless", "--line-in=in.wav", "--at-end=loop", "--fast", "/sL", "/v22"}, o),
            std::nullopt);
  EXPECT_TRUE(o.headless);
  // inputs holds line-in, cd and mic in that order; one not given stays empty.
  EXPECT_EQ(o.inputs[0], "in.wav");
  EXPECT_FALSE(o.inputs[1]);
  EXPECT_EQ(o.atEnd, host::AtEnd::Loop);
  EXPECT_EQ(o.clockMode, pc::ClockMode::Fast);
  EXPECT_EQ(o.commandTail, " /sL /v22");
}

// No program option starts with "--": wherever such an argument stands, it is
// the host's, and the program's options around it stay in their order.
TEST(HostOptions, AHostOptionAnywhereIsAHostOption) {
  // Of --progress and --no-progress the last one given wins, and with neither the field stays
  // nullopt. The lone -- is dropped from the tail, but what follows it goes there even if it looks
  // like a host option.
  const struct {
    std::vector<std::string> args;
    const char* tail;
    const char* lineIn;  // "" for none
    std::optional<bool> progress;
  } cases[] = {
      {{"/p1", "/i", "--line-in=x.wav"}, " /p1 /i", "x.wav", std::nullopt},
      {{"/p1", "--line-in=x.wav", "/i", "--progress"}, " /p1 /i", "x.wav", true},
      {{"--no-progress", "/a"}, " /a", "", false},
      {{"--progress", "/a", "--no-progress"}, " /a", "", false},
      {{"/a", "--", "--line-in=x.wav"}, " /a --line-in=x.wav", "", std::nullopt},
  };
  for (const auto& c : cases) {
    HostOptions o;
    ASSERT_EQ(host::parseHostOptions(c.args, o), std::nullopt) << c.args[0];
    EXPECT_EQ(o.commandTail, c.tail);
    EXPECT_EQ(o.inputs[0].value_or(""), c.lineIn) << c.tail;
    EXPECT_EQ(o.progress, c.progress) << c.tail;
  }
  HostOptions bad;
  const auto error = host::parseHostOptions({"/p1", "/i", "--line-inn=x.wav"}, bad);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "unknown host option --line-inn (see --help)");
}

TEST(HostOptions, EmptyTailAndDoubleDash) {
  HostOptions a;
  ASSERT_EQ(host::parseHostOptions({"--real-time"}, a), std::nullopt);
  // No arguments for the program give an empty tail, not a single space.
  EXPECT_EQ(a.commandTail, "");
  EXPECT_EQ(a.clockMode, pc::ClockMode::RealTime);
  HostOptions b;
  ASSERT_EQ(host::parseHostOptions({"--", "--headless"}, b), std::nullopt);
  EXPECT_FALSE(b.headless);
  EXPECT_EQ(b.commandTail, " --headless");
}

TEST(HostOptions, ValuesAreTaken) {
  HostOptions o;
  ASSERT_EQ(
      host::parseHostOptions({"--cd=tone:440", "--mic=device:USB Mic", "--speaker=out.WAV",
                              "--machine=sb=280,irq=10,mouse=0", "--script=s.txt", "--scale=3"},
                             o),
      std::nullopt);
  EXPECT_EQ(o.inputs[1], "tone:440");
  EXPECT_EQ(o.inputs[2], "device:USB Mic");
  // The file's ending is accepted in capitals too, and the name keeps its case.
  EXPECT_EQ(o.speaker, "out.WAV");
  // The sb value is read as hexadecimal, irq as decimal.
  EXPECT_EQ(o.machine.sbBase, 0x280);
  EXPECT_EQ(o.machine.irq, 10);
  EXPECT_FALSE(o.machine.mouse);
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.scale, 3);
}

TEST(HostOptions, BadOptionsAreNamed) {
  // Only a fragment of each message is checked here. The last row's 200 characters go past the
  // tail's limit of 127, so its message has to name that number.
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--bogus"}, "--bogus"},           {{"--headless=yes"}, "--headless"},
      {{"--line-in"}, "--line-in"},       {{"--line-in="}, "--line-in"},
      {{"--cd=tone:0"}, "tone"},          {{"--cd=tone:4000"}, "tone"},
      {{"--mic=device:"}, "device"},      {{"--speaker=out.mp3"}, "--speaker"},
      {{"--at-end=stop"}, "--at-end"},    {{"--machine=sb=300"}, "--machine"},
      {{"--progress=yes"}, "--progress"}, {{"--no-progress=1"}, "--no-progress"},
      {{"--scale=0"}, "--scale"},         {{"--scale=2x"}, "--scale"},
      {{"--script="}, "--script"},        {{std::string(200, 'x')}, "127"},
  };
  for (const auto& c : cases) {
    HostOptions o;
    const auto error = host::parseHostOptions(c.args, o);
    ASSERT_TRUE(error) << c.args[0];
    EXPECT_NE(error->find(c.mentions), std::string::npos) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos);
  }
}

// An argument's control characters are shown as escapes: the refusal that
// names it stays one line (found by fuzz/host_options.cpp).
TEST(HostOptions, ARefusalIsOneLineWhateverTheArgumentHolds) {
  // The first literal is split because \x07 followed directly by e would be read as one longer hex
  // escape. The last row gives its value as a separate argument, yet the refusal shows it joined
  // with =.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--\nh\x07"
        "e"},
       "unknown host option --\\nh\\x07e (see --help)"},
      {{"--scale=1\t2"}, "--scale=1\\t2: expected a whole number 1..16"},
      {{"--at-end", "quit\n"}, "--at-end=quit\\n: expected quit, silence or loop"},
  };
  for (const auto& c : cases) {
    HostOptions o;
    EXPECT_EQ(host::parseHostOptions(c.args, o), std::optional<std::string>(c.error));
  }
}

TEST(HostOptions, MachineErrorsAreNamedOnce) {
  // The whole text is compared, so a second "--machine:" in front of it would fail.
  const struct {
    const char* arg;
    const char* error;
  } cases[] = {
      {"--machine=sb=999",
       "--machine: bad value '999' for sb (expected 220, 240, 260, 280 or none)"},
      {"--machine=mmx", "--machine: 'mmx' is not KEY=VALUE"},
  };
  for (const auto& c : cases) {
    HostOptions o;
    EXPECT_EQ(host::parseHostOptions({c.arg}, o), std::optional<std::string>(c.error));
  }
}

TEST(HostOptions, TheLongestTailDosTakesIsAccepted) {
  HostOptions o;
  // 126 characters and the space before them make 127, the limit that the 200-character row of
  // BadOptionsAreNamed goes over.
  ASSERT_EQ(host::parseHostOptions({std::string(126, 'p')}, o), std::nullopt);
  EXPECT_EQ(o.commandTail.size(), 127u);
}

// What an option set, as text, to compare two parses.
std::string described(const HostOptions& o) {
  // Takes plain and optional fields alike: an unset optional becomes "-", which keeps it apart
  // from one set to 0 or false.
  auto text = [](const auto& value) {
    if constexpr (requires { value.has_value(); })
      return value ? std::to_string(static_cast<long>(*value)) : std::string("-");
    else
      return std::to_string(static_cast<long>(value));
  };
  // A field left out here could differ between two parses without being noticed.
  std::string d;
  for (const auto& input : o.inputs) d += input.value_or("-") + ";";
  d += o.speaker.value_or("-") + ";" + o.script.value_or("-") + ";" + o.events.value_or("-") + ";";
  d += o.scores.value_or("-") + ";" + o.plot.value_or("-") + ";";
  for (const std::string& word : o.hook) d += word + ",";
  d += text(o.atEnd) + text(o.clockMode) + text(o.scale) + text(o.progress) + ";";
  d += text(o.machine.sbBase) + text(o.machine.irq) + text(o.machine.dma8) + text(o.machine.dma16) +
       text(o.machine.mmx) + text(o.machine.mouse) + text(o.machine.vds) +
       text(o.machine.dspMajor) + text(o.machine.dspMinor) + ";";
  d += text(o.headless) + text(o.showKernel) + text(o.help) + text(o.version) +
       text(o.listDevices) + text(o.quiet) + ";" + std::to_string(o.hookGap) + ";" + o.commandTail;
  return d;
}

// A value each option takes and one it refuses ("" for a flag, or for an
// option that takes any value). Every row of the table needs its case here.
const std::map<std::string_view, std::pair<std::string, std::string>> kValues = {
    {"--headless", {"", ""}},
    {"--line-in", {"in.wav", "device:"}},
    {"--cd", {"tone:440", "tone:0"}},
    {"--mic", {"device:USB Mic", "tone:x"}},
    {"--speaker", {"out.WAV", "out.mp3"}},
    {"--at-end", {"loop", "stop"}},
    {"--fast", {"", ""}},
    {"--real-time", {"", ""}},
    {"--machine", {"sb=280,irq=10,mouse=0", "sb=300"}},
    {"--script", {"s.txt", ""}},
    {"--scale", {"3", "2x"}},
    {"--progress", {"", ""}},
    {"--no-progress", {"", ""}},
    {"--show-kernel", {"", ""}},
    {"--list-devices", {"", ""}},
    {"--events", {"-", ""}},
    {"--scores", {"scores.csv", ""}},
    {"--plot", {"scan.PNG", "scan.jpg"}},
    {"--on-coincidence", {"/bin/echo 'a b'", "echo 'x"}},
    {"--hook-gap", {"2.5", "1e3"}},
    {"--quiet", {"", ""}},
    {"--help", {"", ""}},
    {"--version", {"", ""}},
};

// Each option of the table, given its value after = and as the next
// argument, sets the same; a flag refuses a value; an option that takes one
// refuses none, an empty one and a following option; a bad value is named.
TEST(HostOptions, EveryOptionOfTheTableTakesItsValueBothWays) {
  for (const host::HostOption& option : host::hostOptionTable()) {
    const std::string name(option.name);
    const auto known = kValues.find(option.name);
    // Stops the test before known is dereferenced below.
    ASSERT_NE(known, kValues.end()) << name << " has no case in kValues";
    const auto& [good, refused] = known->second;
    HostOptions joined, apart, none, empty, followed;
    // An empty value name in the table marks a flag.
    if (option.value.empty()) {
      // --version takes nothing else at all (TheVersionStandsAlone...).
      std::vector<std::string> args = {name};
      // A program option after the flag must not upset the parse.
      if (name != "--version") args.push_back("/i");
      ASSERT_EQ(host::parseHostOptions(args, joined), std::nullopt) << name;
      EXPECT_EQ(host::parseHostOptions({name + "=1"}, apart), name + " takes no value");
      continue;
    }
    ASSERT_EQ(host::parseHostOptions({name + "=" + good, "/i"}, joined), std::nullopt) << name;
    ASSERT_EQ(host::parseHostOptions({name, good, "/i"}, apart), std::nullopt) << name;
    EXPECT_EQ(described(joined), described(apart)) << name;
    // The good value must differ from the default, or two parses that both ignored the option
    // would still compare equal.
    EXPECT_NE(described(joined), described(HostOptions{})) << name << " sets nothing";
    // As the two descriptions agree, this holds for the separate value too: it was used up and did
    // not land in the tail.
    EXPECT_EQ(joined.commandTail, " /i") << name;
    const std::string needs = name + " needs a value: " + name + "=" + std::string(option.value);
    EXPECT_EQ(host::parseHostOptions({name}, none), needs);
    EXPECT_EQ(host::parseHostOptions({name + "="}, empty), needs);
    // An argument that starts with -- is not taken as the value, so the option counts as given
    // without one.
    EXPECT_EQ(host::parseHostOptions({name, "--headless"}, followed), needs);
    // An empty refused means the option takes any value that is not itself empty, as --script
    // does.
    if (!refused.empty()) {
      HostOptions bad;
      const auto error = host::parseHostOptions({name, refused}, bad);
      ASSERT_TRUE(error) << name << " " << refused;
      EXPECT_TRUE(error->starts_with(name)) << *error;
      EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
    }
  }
}

// A bad option stops nothing else from being read: an event record named
// after it still tells of the error, and the first error is the one given.
TEST(HostOptions, WhatIsGoodIsKeptPastABadOption) {
  HostOptions o;
  // Two mistakes stand here, and the one reported is --scale=0, the earlier; the record's name
  // between them is still taken.
  EXPECT_EQ(host::parseHostOptions({"--scale=0", "--events", "ev.jsonl", "--bogus", "/i"}, o),
            std::optional<std::string>("--scale=0: expected a whole number 1..16"));
  EXPECT_EQ(o.events, "ev.jsonl");
  HostOptions after;
  // The error comes from --bogus, but the -- after it still ends the host's options, so --events=x
  // sets nothing.
  ASSERT_TRUE(host::parseHostOptions({"--bogus", "--", "--events=x"}, after));
  EXPECT_FALSE(after.events) << "after a lone -- nothing is the host's";
}

// The option check and the opening of the audio read one grammar: a value
// the options take opens, and one they refuse does not.
TEST(HostOptions, TheOptionsAndTheAudioTakeTheSameSourcesAndSpeakers) {
  // The tone's bounds are tried from both sides: 3071.9 is taken and 3072 is not, 0 and -5 are
  // refused. A fraction is accepted, an exponent is not.
  const struct {
    const char* source;
    bool taken;
  } sources[] = {
      {"tone:440", true},  {"tone:440.5", true}, {"tone:3071.9", true}, {"tone:3072", false},
      {"tone:0", false},   {"tone:-5", false},   {"tone:1e3", false},   {"tone:", false},
      {"tone:abc", false}, {"silence", true},    {"device:", false},
  };
  for (const auto& c : sources) {
    HostOptions o;
    // Success is nullopt, so the ! turns the result into "taken".
    EXPECT_EQ(!host::parseHostOptions({std::string("--cd=") + c.source}, o), c.taken) << c.source;
    std::string error;
    // The same text goes in without the option's name, and a null pointer is the refusal here.
    EXPECT_EQ(host::openAudioSource(c.source, host::AtEnd::Quit, error) != nullptr, c.taken)
        << c.source << ": " << error;
  }
  // An ending alone, as in .wav, is no file name, and device: needs something after it.
  const struct {
    const char* speaker;
    bool taken;
  } speakers[] = {{"none", true}, {".wav", false}, {"device:", false}, {"out.mp3", false}};
  for (const auto& c : speakers) {
    HostOptions o;
    EXPECT_EQ(!host::parseHostOptions({std::string("--speaker=") + c.speaker}, o), c.taken)
        << c.speaker;
    std::string error;
    host::openAudioSink(c.speaker, error);
    // For the speaker the error text decides, not the returned sink.
    EXPECT_EQ(error.empty(), c.taken) << c.speaker << ": " << error;
  }
}

// Short options as other tools take them, and "-" as a value, never an option.
TEST(HostOptions, ShortOptionsAndStandardInput) {
  // A single - after --line-in is its value although it starts like an option; -1 after --hook-gap
  // in the next test is not treated so.
  const struct {
    std::vector<std::string> args;
    std::string set;  // the field the case sets, as described() shows the parse
    const char* tail;
  } cases[] = {
      {{"-h"}, "help", ""},
      {{"-V"}, "version", ""},
      {{"-q", "/i"}, "quiet", " /i"},
      {{"/p2", "--quiet"}, "quiet", " /p2"},
      {{"--line-in", "-", "/i"}, "line-in", " /i"},
      {{"--line-in=-", "/i"}, "line-in", " /i"},
  };
  for (const auto& c : cases) {
    HostOptions o;
    ASSERT_EQ(host::parseHostOptions(c.args, o), std::nullopt) << c.args[0];
    EXPECT_EQ(o.commandTail, c.tail) << c.args[0];
    // Any name but the first three falls through to the check of inputs[0], so a row for another
    // field needs a branch of its own.
    const bool set = c.set == "help"      ? o.help
                     : c.set == "version" ? o.version
                     : c.set == "quiet"   ? o.quiet
                                          : o.inputs[0] == "-";
    EXPECT_TRUE(set) << c.args[0] << " sets no " << c.set;
  }
}

// --version prints and exits: anything else given with it is a mistake, not
// something quietly left undone.
TEST(HostOptions, TheVersionStandsAloneAndBadWordsAreNamed) {
  // The order does not matter, and the message repeats the spelling given, -V or --version. In the
  // last rows --hook-gap=-1 reaches the range check, while -1 as an argument of its own is not
  // taken as the value and leaves --hook-gap without one.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> error;
  } cases[] = {
      {{"--version"}, std::nullopt},
      {{"-V"}, std::nullopt},
      {{"--version", "/p2"}, "--version stands alone: '/p2' given with it"},
      {{"/i", "-V"}, "-V stands alone: '/i' given with it"},
      {{"--version", "--headless"}, "--version stands alone: '--headless' given with it"},
      {{"-x"}, "unknown host option -x (see --help)"},
      {{"--hook-gap=-1"}, "--hook-gap=-1: expected seconds from 0 to 86400 (30, 2.5)"},
      {{"--hook-gap", "90000"}, "--hook-gap=90000: expected seconds from 0 to 86400 (30, 2.5)"},
      {{"--hook-gap", "-1"}, "--hook-gap needs a value: --hook-gap=SECONDS"},
  };
  for (const auto& c : cases) {
    HostOptions o;
    EXPECT_EQ(host::parseHostOptions(c.args, o), c.error) << c.args.back();
  }
}

// --help is made from the table: every option with its value's name, in a
// line of its own.
TEST(HostOptions, HelpListsEveryHostOption) {
  HostOptions o;
  // --help wins over a mistake beside it: --bogus gives no error.
  ASSERT_EQ(host::parseHostOptions({"--help", "--bogus"}, o), std::nullopt);
  EXPECT_TRUE(o.help);
  const std::string help = host::helpText();
  for (const host::HostOption& option : host::hostOptionTable()) {
    // The newline and the two spaces pin the option to the start of a line, so a mention inside
    // another option's description does not count.
    std::string shown = "\n  ";
    if (!option.shortName.empty()) {
      shown += option.shortName;
      shown += ", ";
    }
    shown += option.name;
    if (!option.value.empty()) {
      shown += '=';
      shown += option.value;
    }
    const size_t at = help.find(shown);
    ASSERT_NE(at, std::string::npos) << shown;
    // What follows must be a blank or the line's end; otherwise a longer name or value that only
    // begins the same would pass.
    const char after = help[at + shown.size()];
    EXPECT_TRUE(after == ' ' || after == '\n') << shown;
  }
  EXPECT_NE(help.find("EV_KERNEL="), std::string::npos);
}

TEST(HostOptions, TheEventsAndTheHook) {
  host::HostOptions o;
  ASSERT_EQ(host::parseHostOptions({"--events=-", "--on-coincidence=/bin/echo 'a b'", "/i"}, o),
            std::nullopt);
  EXPECT_EQ(o.events, "-");
  // The hook is stored already split, the quotes gone and the blank inside them kept.
  EXPECT_EQ(o.hook, (std::vector<std::string>{"/bin/echo", "a b"}));
  EXPECT_EQ(o.commandTail, " /i");
  for (const auto& [arg, error] : std::vector<std::pair<std::string, std::string>>{
           {"--on-coincidence=echo 'x", "--on-coincidence=echo 'x: a single quote is not closed"},
           {"--on-coincidence=",
            "--on-coincidence needs a value: --on-coincidence=\"PROGRAM ARG...\""},
           {"--events", "--events needs a value: --events=FILE|-"},
       }) {
    host::HostOptions bad;
    EXPECT_EQ(host::parseHostOptions({arg}, bad), error);
  }
}

}  // namespace
