// Standard error of a run: one line per message, and at most one progress
// line that updates in place. Lines come from the machine's thread and from
// host threads; the progress line is taken off before a message and put
// back after it, so that the two never run into each other.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace host {

class ErrorOutput {
 public:
  // `live` writes to standard error as it happens; without it the lines are
  // only collected (tests read them from lines()).
  using Writer = std::function<void(std::string_view)>;
  explicit ErrorOutput(Writer live = {});

  // "echovane: TEXT" and a line break.
  void line(std::string_view text);
  // Replaces the progress line (no line break; it stays until cleared).
  void progress(std::string_view text);
  // Takes the progress line off, leaving the cursor at the start of its row.
  void clearProgress();

  std::string lines() const;

 private:
  void erase();  // with the mutex held

  mutable std::mutex mutex_;
  Writer live_;
  std::string lines_;
  std::string progress_;  // as shown now, "" for none
};

}  // namespace host
