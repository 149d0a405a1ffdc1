#include "host/headless_messages.h"

#include <algorithm>
#include <string>

#include "host/joined.h"

namespace host {

void HeadlessMessages::post(const pc::ProgramEvent& event, bool mayWait) {
  using Kind = pc::ProgramEvent::Kind;
  switch (event.kind) {
    case Kind::Coincidence:
      coincidences_.fetch_add(1, std::memory_order_relaxed);
      break;
    case Kind::Refused:
      errors_.line(joined("pattern ", std::to_string(event.pattern.number), " refused: ",
                          event.reason, "; record a new one, louder, or leave it out of /p"));
      break;
    case Kind::Exit:
      if (event.reason == "file-error")
        errors_.line(
            "file error: a write failed (disk full or write-protected); the program stops");
      else if (event.reason == "missing-pattern")
        errors_.line(
            "the program refused its options: no pattern to compare (a pattern that /p names, or "
            "every pattern, is missing)");
      else if (event.reason == "usage")
        errors_.line(joined(
            "the program refused its options '",
            commandTail_.substr(std::min(commandTail_.find_first_not_of(' '), commandTail_.size())),
            "' (the valid ones are on standard output)"));
      break;
    case Kind::Start:
    case Kind::Finish:
      break;
  }
  if (next_) next_->post(event, mayWait);
}

}  // namespace host
