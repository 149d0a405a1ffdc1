/*
 * Checks how command-line arguments are split between the host and the DOS program it runs. Each
 * case hands a list of arguments to the parser with a fresh options object: no result means
 * success and filled fields, a string is the error line for the user. Arguments that are not the
 * host's are joined into the command tail, each with one blank before it. The tail's length limit
 * and the help text are checked as well.
 */
#include "host/options.h"

#include <gtest/gtest.h>

namespace {

using host::HostOptions;

TEST(HostOptions, HostOptionsAndTheCommandTail) {
  HostOptions o;
  ASSERT_EQ(host::parseHostOptions(
                {"--headless", "--line-in=in.wav", "--at-end=loop", "--fast", "/sL", "/v22"}, o),
            std::nullopt);
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.inputs[0], "in.wav");
  // Index 0 is the line input, 1 the CD and 2 the microphone; an input not named on the command
  // line stays empty.
  EXPECT_FALSE(o.inputs[1]);
  EXPECT_EQ(o.atEnd, host::AtEnd::Loop);
  EXPECT_EQ(o.clockMode, pc::ClockMode::Fast);
  EXPECT_EQ(o.commandTail, " /sL /v22");
}

// No program option starts with "--": wherever such an argument stands, it is
// the host's, and the program's options around it stay in their order.
TEST(HostOptions, AHostOptionAnywhereIsAHostOption) {
  const struct {
    std::vector<std::string> args;
    const char* tail;
    const char* lineIn;  // "" for none
    // Three states: empty when neither option is given, otherwise what the last one said, so
    // --progress followed by --no-progress gives false.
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
  // A misspelled host option is refused even after program options; it does not slip into the
  // tail.
  HostOptions bad;
  const auto error = host::parseHostOptions({"/p1", "/i", "--line-inn=x.wav"}, bad);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "unknown host option --line-inn (see --help)");
}

TEST(HostOptions, EmptyTailAndDoubleDash) {
  HostOptions a;
  ASSERT_EQ(host::parseHostOptions({"--real-time"}, a), std::nullopt);
  EXPECT_EQ(a.commandTail, "");
  EXPECT_EQ(a.clockMode, pc::ClockMode::RealTime);
  HostOptions b;
  // The first "--" ends the host's options and is itself left out, so --headless after it reaches
  // the program as text.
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
  EXPECT_EQ(o.speaker, "out.WAV");
  // The sb value is read as hexadecimal, 280 giving 0x280, while irq=10 is decimal ten.
  EXPECT_EQ(o.machine.sbBase, 0x280);
  EXPECT_EQ(o.machine.irq, 10);
  EXPECT_FALSE(o.machine.mouse);
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.scale, 3);
}

// Covers unknown names, values given to plain switches, missing or empty values and values out of
// range. The 200-character argument makes a tail of 201 with its blank, and the message must name
// the limit of 127.
TEST(HostOptions, BadOptionsAreNamed) {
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
    // The message has to stay a single line.
    EXPECT_EQ(error->find('\n'), std::string::npos);
  }
}

TEST(HostOptions, MachineErrorsAreNamedOnce) {
  const struct {
    const char* arg;
    const char* error;
  } cases[] = {
      {"--machine=sb=999",
       "--machine: bad value '999' for sb (expected 220, 240, 260, 280 or none)"},
      {"--machine=mmx", "--machine: 'mmx' is not KEY=VALUE"},
  };
  // The whole text is compared, so a second "--machine: " prefix would fail here.
  for (const auto& c : cases) {
    HostOptions o;
    EXPECT_EQ(host::parseHostOptions({c.arg}, o), std::optional<std::string>(c.error));
  }
}

// The leading blank counts: 126 characters and one blank make exactly 127.
TEST(HostOptions, TheLongestTailDosTakesIsAccepted) {
  HostOptions o;
  ASSERT_EQ(host::parseHostOptions({std::string(126, 'p')}, o), std::nullopt);
  EXPECT_EQ(o.commandTail.size(), 127u);
}

TEST(HostOptions, HelpListsEveryHostOption) {
  HostOptions o;
  // With --help given, the unknown option after it is no error.
  ASSERT_EQ(host::parseHostOptions({"--help", "--bogus"}, o), std::nullopt);
  EXPECT_TRUE(o.help);
  for (const char* option :
       {"--headless", "--line-in=", "--cd=", "--mic=", "--speaker=", "--at-end=", "--fast",
        "--real-time", "--machine=", "--script=", "--scale=", "--progress", "--no-progress",
        "--list-devices", "--help", "--version", "--show-kernel", "EV_KERNEL="})
    EXPECT_NE(host::helpText().find(option), std::string::npos) << option;
}

}  // namespace
