// Whether an executable is on PATH, for tests that need an outside program
// (a sound server, an X server) and skip without it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string paths = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= paths.size()) {
    size_t colon = paths.find(':', start);
    if (colon == std::string::npos) colon = paths.size();
    if (::access((paths.substr(start, colon - start) + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = colon + 1;
  }
  return false;
}
