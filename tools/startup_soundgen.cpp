// Writes the start-up sound's samples as a C++ table, so that a start copies
// them instead of making them with some 300,000 calls of exp and sin.
//
//   ev_startup_soundgen OUT.cpp
#include <array>
#include <cstdio>

#include "soundcard/sound_state.h"
#include "soundcard/startup_sound.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ev_startup_soundgen OUT.cpp\n");
    return 2;
  }
  std::array<uint8_t, kStartupSoundSamples> samples{};
  makeStartupSound(samples.data());
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Made by ev_startup_soundgen from soundcard/startup_sound.cpp.\n"
               "#include \"soundcard/startup_sound.h\"\n\n"
               "const std::array<uint8_t, kStartupSoundSamples> kStartupSound = {\n");
  for (size_t i = 0; i < samples.size(); ++i)
    std::fprintf(out, "%u,%s", samples[i], i % 24 == 23 ? "\n" : "");
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
