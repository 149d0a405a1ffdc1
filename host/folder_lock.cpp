#include "host/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// The folder as a person finds it: its full path when there is one.
std::string shownFolder(const std::string& folder) {
  char full[PATH_MAX];
  if (::realpath(folder.c_str(), full)) return full;
  return folder;
}

}  // namespace

std::unique_ptr<FolderLock> FolderLock::take(const std::string& folder, Kind kind,
                                             std::string& error) {
  // Close-on-exec: a hook started by the run, which may outlive it, must not
  // keep the folder locked.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the working folder " + shownFolder(folder) + ": " + std::strerror(errno);
    return nullptr;
  }
  int result;
  do {
    result = ::flock(fd, (kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK)
      error = "the working folder " + shownFolder(folder) +
              " is in use by another echovane or echovane-pattern; one works in a folder at a time";
    else
      error = "cannot lock the working folder " + shownFolder(folder) + ": " + std::strerror(why);
    return nullptr;
  }
  return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

FolderLock::~FolderLock() {
  ::close(fd_);
}

}  // namespace host
