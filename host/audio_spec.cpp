/*
 * Reads the SRC and DST texts into a kind with its name or frequency, without opening or checking
 * anything on the host. Fixed words and prefixes are tried first, and what is left is a file path
 * for a source but must end in .wav for a sink. Both parsers share deviceName, which uses `why` to
 * tell a faulty device from a text that is no device.
 */
#include "host/audio_spec.h"

#include <cctype>
#include <charconv>

namespace host {

namespace {

constexpr std::string_view kDevice = "device";
constexpr std::string_view kDevicePrefix = "device:";
constexpr std::string_view kTonePrefix = "tone:";
// The card samples at 6144 Hz: a tone must lie below half of that.
constexpr double kToneLimit = 3072;

bool endsWithWav(std::string_view path) {
  // A bare .wav has no file name before the ending and is refused; case does not matter, so A.WAV
  // passes.
  if (path.size() <= 4) return false;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// "device" or "device:NAME": the name, empty for the default one; nothing for
// any other text, and `why` set for "device:" without a name.
std::optional<std::string> deviceName(std::string_view text, std::string& why) {
  if (text == kDevice) return std::string();
  if (!text.starts_with(kDevicePrefix)) return std::nullopt;
  if (text.size() == kDevicePrefix.size()) {
    why = "no device name after device: (--list-devices lists them)";
    return std::nullopt;
  }
  return std::string(text.substr(kDevicePrefix.size()));
}

}  // namespace

std::optional<SourceSpec> parseSource(std::string_view text, std::string& why) {
  // Must start empty: after deviceName, a text in it means a malformed device.
  why.clear();
  SourceSpec spec;
  if (text.empty()) {
    why = "no source (device, device:NAME, a file, silence or tone:HZ)";
    return std::nullopt;
  }
  if (text == "silence") {
    spec.kind = SourceSpec::Kind::Silence;
    return spec;
  }
  if (text.starts_with(kTonePrefix)) {
    const std::string_view number = text.substr(kTonePrefix.size());
    double hz = 0;
    const auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), hz, std::chars_format::fixed);
    // The end check refuses 440Hz, and 4e2 too, since the fixed format stops at the e. Written as
    // !(hz > 0), the test also refuses nan, which from_chars accepts.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size() || !(hz > 0) ||
        hz >= kToneLimit) {
      why = "the tone must be above 0 and below 3072 Hz, such as tone:440 or tone:440.5";
      return std::nullopt;
    }
    spec.kind = SourceSpec::Kind::Tone;
    spec.hz = hz;
    return spec;
  }
  if (auto name = deviceName(text, why)) {
    spec.kind = SourceSpec::Kind::Device;
    spec.name = std::move(*name);
    return spec;
  }
  // Without this, device: with no name would be taken for a file path.
  if (!why.empty()) return std::nullopt;
  spec.kind = SourceSpec::Kind::File;
  spec.name = std::string(text);
  return spec;
}

std::optional<SinkSpec> parseSink(std::string_view text, std::string& why) {
  why.clear();
  SinkSpec spec;
  if (text == "none") {
    spec.kind = SinkSpec::Kind::None;
    return spec;
  }
  if (auto name = deviceName(text, why)) {
    spec.kind = SinkSpec::Kind::Device;
    spec.name = std::move(*name);
    return spec;
  }
  if (!why.empty()) return std::nullopt;
  if (endsWithWav(text)) {
    spec.kind = SinkSpec::Kind::Wav;
    spec.name = std::string(text);
    return spec;
  }
  why = "expected device, device:NAME, none or a .wav path";
  return std::nullopt;
}

}  // namespace host
