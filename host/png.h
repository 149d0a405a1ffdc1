// Screenshots: a rendered picture written as a 16-colour palette PNG in the
// VGA's default colours, and read back (for tests) as palette indices.
#pragma once

#include <optional>
#include <string>

#include "pc/host_interfaces.h"

namespace host {

// Writes frame.width x frame.height pixels; returns an error text on failure.
std::optional<std::string> writePng(const std::string& path, const pc::Frame& frame);

// Reads a PNG written by writePng (or any 8-bit-or-less palette PNG of at
// most 640x480) into palette indices.
std::optional<std::string> readPng(const std::string& path, pc::Frame& frame);

}  // namespace host
