// The user's choices for one run of the program.
#pragma once

#include <cstdint>

struct Settings {};
