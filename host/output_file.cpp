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
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0 && errno == ENXIO) {
    error = joined(option, "=", path, ": a FIFO with no reader; start its reader first");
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
