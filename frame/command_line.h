// The DOS command tail read into the Settings, and the usage text shown when
// an option is refused.
#pragma once

#include <string_view>

#include "frame/settings.h"

// `tail` holds the tail's characters (0..127, without the length byte and
// the carriage return that follows them). Answers false when an option is
// refused; the options before the bad one have then already been applied,
// and `refused` (if given) is set to the bad option as the tail writes it.
[[nodiscard]] bool scanCommandLine(Settings& settings, std::string_view tail,
                                   std::string_view* refused = nullptr);

// The 15 lines of the usage text, with their CR LF and LF line breaks, for
// teletype output.
std::string_view usageText();
