/*
 * Walks a backslash-separated name part by part down from a root folder, trying the exact spelling
 * first and a case-blind search of the directory second.
 */
#include "host/dos_names.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

fs::path hostPathOfDosName(const fs::path& root, std::string_view dosName) {
  fs::path at = root;
  size_t start = 0;
  while (start <= dosName.size()) {
    const size_t end = std::min(dosName.find('\\', start), dosName.size());
    const std::string part(dosName.substr(start, end - start));
    start = end + 1;
    fs::path next = at / part;
    std::error_code error;
    // The folder is listed only when the exact spelling is missing, so `A.TXT` asked for by that
    // name wins over an `a.txt` beside it; among several inexact matches the first one listed is
    // taken.
    if (!fs::exists(next, error) && fs::is_directory(at, error)) {
      for (const auto& entry : fs::directory_iterator(at, error)) {
        const std::string found = entry.path().filename().string();
        if (found.size() == part.size() &&
            std::equal(found.begin(), found.end(), part.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) ==
                     std::tolower(static_cast<unsigned char>(b));
            })) {
          next = entry.path();
          break;
        }
      }
    }
    at = next;
  }
  return at;
}
