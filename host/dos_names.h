// Where a DOS name of the program's lies in the host folder it runs in.
#pragma once

#include <filesystem>
#include <string_view>

// The host path of `dosName` (parts separated by '\') under `root`: each
// part matched whatever its letter case, as the machine's DOS finds it; a
// part that is not there keeps the name as given, which is how the program
// creates it.
std::filesystem::path hostPathOfDosName(const std::filesystem::path& root,
                                        std::string_view dosName);
