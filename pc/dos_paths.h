// Where a DOS name lies in the host folder that is the drive's root: the
// one resolver for the machine's DOS, the pattern tool and the tests, so
// that all of them find the same file. POSIX only, no third-party library.
//
// A name's parts are separated by '\' (or '/'); a drive letter is dropped,
// "." is skipped and ".." never leaves the root. Each part is the host's
// entry of that exact name if there is one, else the entry whose name
// matches whatever its letter case (of several, the first in byte order),
// else the part as given, which is how a new file is created.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// Whether the host has an entry at `path`, a link followed to what it names.
bool hostEntryExists(const std::string& path);

// Resolves names under one root and keeps each directory's names by their
// upper-case form until the directory changes. Not thread-safe: one thread
// (the program's, or the tool's) uses it.
class DosPaths {
 public:
  explicit DosPaths(std::string root);
  ~DosPaths();
  DosPaths(const DosPaths&) = delete;
  DosPaths& operator=(const DosPaths&) = delete;

  const std::string& root() const;
  // The host path of a DOS name as DOS's file services find it: nothing when
  // a directory on the way is missing or is no directory ("path not found").
  std::optional<std::string> resolve(std::string_view dosName) const;
  // The host path of a DOS name even where a directory on the way is
  // missing: such a part keeps its name as given, as it would be created.
  std::string resolveKeepingMissing(std::string_view dosName) const;

  // Around a change made to the host path's directory (a file or directory
  // created, removed or renamed): before it, a kept listing that is no
  // longer current is dropped; after it, the name is added or removed in
  // place, so that the next lookup need not list the directory again.
  void beforeChange(const std::string& path);
  void afterChange(const std::string& path, bool added);
  // After a directory is removed: its own listing goes.
  void forgetDirectory(const std::string& path);

  // How many times a directory has been read to find a name whatever its
  // case; an unchanged directory is read once.
  uint64_t listings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pc
