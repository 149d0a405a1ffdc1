/*
 * Turns program events into lines on standard error and keeps what the host asks about later: how
 * many coincidences came, whether a run was tried and whether the program waits for a key. An
 * event enters through post, which updates that state, prints a line where one is due and then
 * hands the event on to next_.
 */
#include "host/headless_messages.h"

#include <algorithm>
#include <string>

#include "host/joined.h"

namespace host {

namespace {

// What the refused option should have been, from its letter as the usage
// text gives the ranges.
std::string optionRule(const std::string& option) {
  if (option.empty() || option[0] != '/') return "options start with '/'";
  if (option.size() < 2) return "a '/' without its letter";
  // Sets the bit that makes an ASCII letter lower case, so T (0x54) is matched as t (0x74).
  switch (option[1] | 0x20) {
    case 's':
      return "the signal source is /sL, /sC or /sM";
    case 'v':
      return "the volume /vXX is 0..31";
    case 't':
      return "the threshold /tXX is 0..54";
    case 'p':
      return "pattern numbers in /p are 1..255";
    default:
      return "there is no such option";
  }
}

std::string numberList(const std::vector<uint8_t>& numbers) {
  std::string list;
  for (const uint8_t n : numbers) list += (list.empty() ? "" : ", ") + std::to_string(n);
  return list;
}

}  // namespace

void HeadlessMessages::post(const pc::ProgramEvent& event, bool mayWait) {
  using Kind = pc::ProgramEvent::Kind;
  // Told once in this object's life, even if later events carry the list again.
  if (!event.ignored.empty() && !ignoredTold_) {
    ignoredTold_ = true;
    const bool one = event.ignored.size() == 1;
    errors_.line(joined("/p lists more than 12 patterns: ", one ? "pattern " : "patterns ",
                        numberList(event.ignored), one ? " is" : " are",
                        " ignored, as a run compares 12 at most"));
  }
  switch (event.kind) {
    case Kind::Coincidence:
      // Relaxed order is enough, as the reader takes the count alone and relies on no other data
      // with it.
      coincidences_.fetch_add(1, std::memory_order_relaxed);
      break;
    case Kind::Refused:
      // A refusal counts as a try, so quitBeforeComparing is false from here on.
      runTried_ = true;
      leftWaiting_ = true;
      errors_.line(joined("pattern ", std::to_string(event.pattern.number), " refused: ",
                          event.reason, "; record a new one, louder, or leave it out of /p"));
      break;
    case Kind::Exit:
      // Kept for quitBeforeComparing. A reason without a branch below, such as quit, prints
      // nothing.
      exitReason_ = event.reason;
      leftWaiting_ = true;
      if (event.reason == "file-error" && !event.failedFile.empty())
        errors_.line(joined(
            "file error: ",
            std::string_view(event.failedFile).substr(event.failedFile.starts_with("./") ? 2 : 0),
            ": ", event.failedReason, "; the program stops"));
      else if (event.reason == "file-error")
        errors_.line(
            "file error: a write failed (disk full or write-protected); the program stops");
      else if (event.reason == "missing-pattern" && event.pattern.number != 0)
        errors_.line(joined("the program refused its options: pattern ",
                            std::to_string(event.pattern.number),
                            ", which /p names, is missing (no valid file in its slot)"));
      else if (event.reason == "missing-pattern")
        errors_.line(
            "the program refused its options: no pattern to compare (every slot is empty)");
      else if (event.reason == "usage")
        errors_.line(joined(
            "the program refused its option '",
            event.option.substr(std::min(event.option.find_first_not_of(' '), event.option.size())),
            "': ", optionRule(event.option), " (the valid options are on standard output)"));
      break;
    case Kind::Start:
      runTried_ = true;
      // A run is under way, so an earlier refusal no longer means that the program waits for a
      // key.
      leftWaiting_ = false;
      break;
    case Kind::Finish:
      break;
  }
  // Comes last because the next sink may block when mayWait is set; the message is handed over by
  // then.
  if (next_) next_->post(event, mayWait);
}

}  // namespace host
