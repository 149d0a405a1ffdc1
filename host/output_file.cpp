#include "host/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/joined.h"

namespace host {

int openOutput(std::string_view option, const std::string& path, bool append, std::string& error) {
  if (path == "-") return STDOUT_FILENO;
  // Without a wait for a FIFO's reader, which may never come: one that has
  // none is refused at once.
  const int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags);
  // A file is made only where nothing is: O_EXCL refuses a symbolic link
  // whose target is missing instead of making the target.
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
  // Something is there after all: a file made meanwhile opens as it is now;
  // still nothing to open means a link to nothing.
  const bool there = fd < 0 && errno == EEXIST;
  if (there) fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENXIO) {
    error = joined(option, "=", path, ": a FIFO with no reader; start its reader first");
    return -1;
  }
  if (fd < 0 && there && errno == ENOENT) {
    error = joined(option, "=", path, ": a symbolic link to a file that does not exist");
    return -1;
  }
  if (fd < 0) {
    error = joined(option, "=", path, ": ", std::strerror(errno));
    return -1;
  }
  // The writes wait for the file as before (a slow reader is the queue's to bear).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool writeAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace host
