#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace host {

namespace {

// A signal handler may do next to nothing: it writes one byte into a pipe,
// and a watcher thread turns that into the machine's quit request.
std::atomic<int> gWakeFd{-1};

void onSignal(int) {
  const int saved = errno;
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct QuitSignals::State {
  int pipe[2] = {-1, -1};
  struct sigaction oldInt {}, oldTerm {};
  std::thread watcher;
};

QuitSignals::QuitSignals(pc::Machine& machine) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (::pipe(s.pipe) != 0) return;
  fcntl(s.pipe[1], F_SETFL, O_NONBLOCK);
  gWakeFd.store(s.pipe[1]);
  s.watcher = std::thread([&machine, fd = s.pipe[0]] {
    char byte;
    for (;;) {
      const ssize_t n = read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;  // 0: the session is over
      machine.requestQuit();
    }
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // After the first signal the default action is back, so a program that
  // does not answer can still be stopped with a second one.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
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
