// Makes the bundled demo in a folder: three patterns in patterns\ (in the
// program's own file layout, with their remarks) and a 40-second recording of
// a room in which two of them sound. Run at set-up time by tools/run.sh.
//
//   make-demo FOLDER
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/pattern_file.h"
#include "tools/demo_sounds.h"

namespace {

// "16:13  27 May 2000", as the program stamps what it records: a blank, not
// a zero, leads a one-digit hour or day (" 9:05   5 Dec 2026").
TimeStamp now() {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::time(nullptr);
  const std::tm* local = std::localtime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%2d:%02d  %2d %s %04d", local->tm_hour, local->tm_min,
                local->tm_mday, kMonths[local->tm_mon], local->tm_year + 1900);
  TimeStamp stamp;
  std::copy_n(text, stamp.text.size(), stamp.text.begin());
  return stamp;
}

bool writePattern(const std::filesystem::path& path, const demo::DemoSound& sound,
                  const TimeStamp& created) {
  Remark remark;
  remark.length = static_cast<uint8_t>(std::min(sound.remark.size(), kRemarkCells));
  std::copy_n(sound.remark.begin(), remark.length, remark.cells.begin());
  const std::vector<int16_t> samples = demo::patternSamples(sound);
  if (samples.size() != kPatternSamples) return false;
  const PatternFileBytes bytes = patternFileBytes(samples.data(), created, remark);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

bool writeRecording(const std::filesystem::path& path) {
  // The door bell at 14 s, the whistle at 26 s; the horn never sounds.
  const std::vector<int16_t> samples = demo::recording(40.0, {{2, 14.0}, {1, 26.0}});
  SF_INFO info{};
  info.samplerate = static_cast<int>(demo::kRate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const sf_count_t written =
      sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  return sf_close(file) == 0 && written == static_cast<sf_count_t>(samples.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder / "patterns", error);
  if (error) {
    std::fprintf(stderr, "make-demo: cannot create %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  const TimeStamp created = now();
  for (const demo::DemoSound& sound : demo::kSounds) {
    char name[16];
    std::snprintf(name, sizeof name, "patt%03u.wav", sound.number);
    if (!writePattern(folder / "patterns" / name, sound, created)) {
      std::fprintf(stderr, "make-demo: cannot write patterns/%s\n", name);
      return 1;
    }
  }
  if (!writeRecording(folder / "demo-recording.wav")) {
    std::fprintf(stderr, "make-demo: cannot write demo-recording.wav\n");
    return 1;
  }
  return 0;
}
