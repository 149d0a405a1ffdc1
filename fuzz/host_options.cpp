// The executable's arguments, one after another, each ended by a NUL byte.
// Whatever the options' parser takes or refuses: a refusal is one line, the
// command tail fits what DOS hands over, and every --name=VALUE of an option
// that takes a value parses as --name VALUE does, a VALUE that looks like an
// option (a "-" and more) aside: after a blank it is an option of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"

namespace {

bool takesValue(std::string_view name) {
  for (const host::HostOption& option : host::hostOptionTable())
    if (option.name == name) return !option.value.empty();
  return false;
}

// What a parse gave, as text, to compare two of them. A refusal is compared
// up to what it quotes of the arguments, which the two forms spell apart.
std::string outcome(const std::optional<std::string>& error, const host::HostOptions& o) {
  std::string d = (error ? error->substr(0, error->find('\'')) : "-") + "\n" + o.commandTail + "\n";
  for (const auto& input : o.inputs) d += input.value_or("-") + "\n";
  d += o.speaker.value_or("-") + "\n" + o.script.value_or("-") + "\n" + o.events.value_or("-");
  d += "\n" + o.scores.value_or("-") + "\n" + o.plot.value_or("-");
  for (const std::string& word : o.hook) d += "\n" + word;
  d += std::to_string(o.scale.value_or(0)) + std::to_string(o.progress.value_or(2)) +
       std::to_string(o.atEnd ? static_cast<int>(*o.atEnd) : 9) +
       std::to_string(o.clockMode ? static_cast<int>(*o.clockMode) : 9) +
       std::to_string(o.machine.sbBase.value_or(0)) + std::to_string(o.machine.irq.value_or(0)) +
       std::to_string(o.headless) + std::to_string(o.help) + std::to_string(o.version) +
       std::to_string(o.listDevices) + std::to_string(o.showKernel);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> args;
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(arg));
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) args.push_back(std::move(arg));

  host::HostOptions joined;
  const auto error = host::parseHostOptions(args, joined);
  if (error && (error->empty() || error->find('\n') != std::string::npos)) __builtin_trap();
  if (!error && joined.commandTail.size() > host::kMaxCommandTail) __builtin_trap();
  if (!error && !joined.commandTail.empty() && joined.commandTail[0] != ' ') __builtin_trap();

  std::vector<std::string> apart;
  bool hostOptions = true;
  for (const std::string& a : args) {
    if (a == "--") hostOptions = false;
    const size_t eq = a.find('=');
    if (hostOptions && a.starts_with("--") && eq != std::string::npos && eq + 1 < a.size() &&
        !(a[eq + 1] == '-' && eq + 2 < a.size()) && takesValue(std::string_view(a).substr(0, eq))) {
      apart.push_back(a.substr(0, eq));
      apart.push_back(a.substr(eq + 1));
    } else {
      apart.push_back(a);
    }
  }
  host::HostOptions separate;
  const auto errorApart = host::parseHostOptions(apart, separate);
  if (outcome(error, joined) != outcome(errorApart, separate)) __builtin_trap();
  return 0;
}
