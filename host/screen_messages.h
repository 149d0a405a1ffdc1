// A headless run's screen, read along as the program writes it: what the
// screen says but the terminal would not hear of goes to standard error, one
// line each, and the coincidences the compare screen counts are summed for
// the progress line. The program is not asked anything: this is its screen
// as a user would read it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/error_output.h"
#include "pc/host_interfaces.h"

namespace host {

class ScreenMessages : public pc::ScreenText {
 public:
  explicit ScreenMessages(ErrorOutput& errors) : errors_(errors) {}

  void written(uint8_t row, uint8_t column, const uint8_t* text, uint16_t length) override;

  // The coincidences counted on the compare screens of this run so far.
  uint64_t coincidences() const { return coincidences_.load(std::memory_order_relaxed); }

 private:
  void countShown(size_t field, std::string_view digits);

  ErrorOutput& errors_;
  // The compare screen's count fields as last shown: 6 rows, 2 columns.
  std::array<uint32_t, 12> shownCounts_{};
  std::atomic<uint64_t> coincidences_{0};
};

// The line for standard error when the final text screen shows that the
// program refused its command tail, else "".
std::string refusedOptionsLine(std::string_view screenUtf8, std::string_view commandTail);

}  // namespace host
