#include "host/error_output.h"

namespace host {

ErrorOutput::ErrorOutput(Writer live) : live_(std::move(live)) {}

void ErrorOutput::erase() {
  if (progress_.empty() || !live_) return;
  // Blanks over it rather than a terminal's erase code: the same bytes work
  // on every terminal, and read plainly in a file.
  std::string blank(progress_.size() + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  live_(blank);
}

void ErrorOutput::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  std::string out = "echovane: ";
  out.append(text);
  out += '\n';
  lines_ += out;
  if (!live_) return;
  erase();
  live_(out);
  if (!progress_.empty()) live_(progress_);
}

void ErrorOutput::progress(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!live_) return;
  // A shorter line is padded, so that nothing of the longer one stays.
  std::string out = "\r";
  out.append(text);
  if (text.size() < progress_.size()) out.append(progress_.size() - text.size(), ' ');
  live_(out);
  progress_ = text;
}

void ErrorOutput::clearProgress() {
  std::lock_guard lock(mutex_);
  erase();
  progress_.clear();
}

std::string ErrorOutput::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace host
