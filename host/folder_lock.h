// The host's lock on a working folder: flock() on the folder itself, so that
// no two processes work in one folder at once (their listing records and
// pattern files would mix). No file is made for it, so the program's DOS view
// of the folder stays as it is, and the kernel lets go of the lock when the
// process ends, however it ends. echovane holds it for its whole run,
// echovane-pattern while it works.
#pragma once

#include <memory>
#include <string>

namespace host {

class FolderLock {
 public:
  enum class Kind {
    Exclusive,  // a run, or a change to the patterns
    Shared,     // a look at them: several may look at once
  };
  // The lock, or null with `error` set: another process holds the folder (a
  // message naming it), or the folder cannot be opened. Never waits.
  static std::unique_ptr<FolderLock> take(const std::string& folder, Kind kind, std::string& error);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace host
