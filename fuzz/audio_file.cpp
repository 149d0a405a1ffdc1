// An audio file given as a card input (--line-in=FILE and the others): any
// format libsndfile takes, converted to the card's rate and played in a loop
// for half a second.
#include "host/audio_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A file of our own, rewritten for every input.
const std::string& inputPath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("echovane-fuzz-audio-" + std::to_string(getpid())))
                              .string();
    std::atexit([] { ::unlink(inputPath().c_str()); });
    return p;
  }();
  return path;
}

constexpr size_t kChunk = 512;
constexpr size_t kPlayed = 3072;  // half a second: a short file loops several times

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = inputPath();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);

  std::string error;
  std::unique_ptr<host::FileSource> source = host::FileSource::open(path, host::AtEnd::Loop, error);
  if (!source) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  std::vector<int16_t> samples(kChunk);
  for (size_t played = 0; played < kPlayed; played += kChunk) source->read(samples.data(), kChunk);
  if (source->ended()) __builtin_trap();  // a looped file never ends
  return 0;
}
