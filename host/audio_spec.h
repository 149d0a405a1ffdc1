// What a card input hears (SRC) and where the speaker goes (DST), as the host
// options write them. The option check and the opening of the audio both read
// them through these two parsers, so that they accept the same values.
//
//   SRC: device | device:NAME | silence | tone:HZ (0 < HZ < 3072) | a file path
//   DST: device | device:NAME | none | a path ending in .wav
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct SourceSpec {
  enum class Kind : uint8_t { Device, Silence, Tone, File };
  Kind kind = Kind::File;
  std::string name;  // Device: its name, empty for the default one; File: the path
  double hz = 0;     // Tone
};

struct SinkSpec {
  enum class Kind : uint8_t { Device, None, Wav };
  Kind kind = Kind::None;
  std::string name;  // Device: its name, empty for the default one; Wav: the path
};

// Null with `why` set (a reason, without the value) when the text is no SRC.
std::optional<SourceSpec> parseSource(std::string_view text, std::string& why);
// Null with `why` set when the text is no DST.
std::optional<SinkSpec> parseSink(std::string_view text, std::string& why);

}  // namespace host
