// The progress line of a headless scan of a file: the share of the file
// done, the time scanned, the coincidences so far and the speed against real
// time. A host thread of its own draws it a few times a second from what the
// file source and the screen's reader publish, so it costs the machine
// nothing; it is cleared when the run ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/error_output.h"

namespace host {

struct ProgressSample {
  uint64_t played = 0;  // samples of the file scanned, at 6144 Hz
  uint64_t length = 0;  // the file's samples at 6144 Hz, 0 when not known
  uint64_t coincidences = 0;
};

// "NN% M:SS of M:SS scanned, N coincidences, NNNx real time"; `elapsed` is
// the host's time since the start (the speed is left out before it moved).
std::string progressText(const ProgressSample& sample, std::chrono::duration<double> elapsed);

class ProgressLine {
 public:
  ProgressLine(ErrorOutput& errors, std::function<ProgressSample()> sample);
  ~ProgressLine();  // stops the thread and clears the line

 private:
  void run();

  ErrorOutput& errors_;
  std::function<ProgressSample()> sample_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace host
