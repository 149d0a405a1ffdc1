#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace host {

namespace {

// A signal handler may do next to nothing: it writes the signal's number into
// a pipe, and a watcher thread turns that into the machine's quit request.
std::atomic<int> gWakeFd{-1};

void onSignal(int sig) {
  const int saved = errno;
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

// `again`: a second signal; else the program did not answer the first in time.
[[noreturn]] void endAtOnce(int sig, bool again, const std::function<void(int)>& onForced) {
  if (onForced) onForced(sig);
  const char* name = sigabbrev_np(sig);
  if (again)
    std::fprintf(stderr, "echovane: SIG%s again: ending at once\n", name ? name : "?");
  else
    std::fprintf(stderr,
                 "echovane: the program did not end within %lld s of SIG%s: ending at once\n",
                 static_cast<long long>(kQuitAnswerLimit.count() / 1000), name ? name : "?");
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), sig);
  _exit(128 + sig);
}

}  // namespace

struct QuitSignals::State {
  int pipe[2] = {-1, -1};
  struct sigaction oldInt {
  }, oldTerm{};
  std::thread watcher;
};

QuitSignals::QuitSignals(pc::Machine& machine, std::function<void(int)> onForced)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (::pipe(s.pipe) != 0) return;
  fcntl(s.pipe[1], F_SETFL, O_NONBLOCK);
  fcntl(s.pipe[0], F_SETFD, FD_CLOEXEC);
  fcntl(s.pipe[1], F_SETFD, FD_CLOEXEC);
  gWakeFd.store(s.pipe[1]);
  s.watcher = std::thread([&machine, fd = s.pipe[0], onForced = std::move(onForced)] {
    int first = 0;  // the signal that asked to quit, once one has
    for (;;) {
      pollfd wake{fd, POLLIN, 0};
      const int ready = poll(&wake, 1, first ? static_cast<int>(kQuitAnswerLimit.count()) : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) endAtOnce(first, false, onForced);
      char byte;
      const ssize_t n = read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;  // 0: the session is over
      if (first) endAtOnce(byte, true, onForced);
      first = byte;
      machine.requestQuit();
    }
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &s.oldInt);
  sigaction(SIGTERM, &action, &s.oldTerm);
}

QuitSignals::~QuitSignals() {
  State& s = *state_;
  if (s.pipe[0] < 0) return;
  sigaction(SIGINT, &s.oldInt, nullptr);
  sigaction(SIGTERM, &s.oldTerm, nullptr);
  gWakeFd.store(-1);
  const char stop = 0;
  [[maybe_unused]] ssize_t n = write(s.pipe[1], &stop, 1);
  if (s.watcher.joinable()) s.watcher.join();
  close(s.pipe[0]);
  close(s.pipe[1]);
}

}  // namespace host
