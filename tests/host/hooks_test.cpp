// The words of a hook's command, split as a shell splits them.
#include "host/hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HookWords, SplitAsAShellSplitsButNothingIsExpanded) {
  // Nothing is expanded: $TIME, $(f), backquotes, * and ~ stay as typed, and |, && and > are plain
  // words when blanks stand round them, while a;b stays one.
  const struct {
    const char* command;
    std::vector<std::string> words;
  } cases[] = {
      {"mosquitto_pub -t hall/bell -l", {"mosquitto_pub", "-t", "hall/bell", "-l"}},
      {"  a\t b\n", {"a", "b"}},
      {"notify-send 'Door bell' \"at $TIME\"", {"notify-send", "Door bell", "at $TIME"}},
      {"x a;b | c && d > e $(f) `g` * ~",
       {"x", "a;b", "|", "c", "&&", "d", ">", "e", "$(f)", "`g`", "*", "~"}},
      {R"(a\ b "c\"d\\e\x" 'f\g' h"i"'j')", {"a b", "c\"d\\e\\x", "f\\g", "hij"}},
      {"a '' \"\"", {"a", "", ""}},
      {"a\\\nb", {"ab"}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto words = host::splitWords(c.command, error);
    // Stops here on a failure, as the next line dereferences words.
    ASSERT_TRUE(words) << c.command << ": " << error;
    EXPECT_EQ(*words, c.words) << c.command;
  }
  // An open quote fails, and so does a command without a word; either way error must say
  // something.
  for (const char* bad : {"a 'b", "a \"b", "", "   "}) {
    std::string error;
    EXPECT_FALSE(host::splitWords(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
