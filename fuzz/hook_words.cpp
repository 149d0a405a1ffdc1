// The hook's command as --on-coincidence gives it: any bytes. Whatever the
// splitter takes, quoting its words again and splitting that gives the same
// words; whatever it refuses, it says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/hooks.h"

namespace {

// A word in single quotes, each quote in it as '\''.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto words = host::splitWords(command, why);
  if (!words) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  if (words->empty()) __builtin_trap();
  std::string again;
  for (const std::string& word : *words) again += (again.empty() ? "" : " ") + quoted(word);
  std::string whyAgain;
  const auto back = host::splitWords(again, whyAgain);
  if (!back || *back != *words) __builtin_trap();
  return 0;
}
