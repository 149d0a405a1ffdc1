// The pattern library's records.
#pragma once

#include <cstdint>

struct LibraryState {};
