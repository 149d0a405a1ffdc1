// The user interface's shared records: the event word and the prompts' state.
#pragma once

#include <cstdint>

struct UiState {};
