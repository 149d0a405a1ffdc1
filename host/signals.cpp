#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "host/joined.h"

namespace host {

namespace {

// What travels through the pipe: the signal's number, with this bit for the
// window's close (which ends as SIGTERM); 0 ends the watcher.
constexpr unsigned char kFromWindow = 0x80;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe's write end, or -1 while no watcher listens, when post drops its byte.
std::atomic<int> gWakeFd{-1};

void post(unsigned char byte) {
  const int fd = gWakeFd.load();
  if (fd >= 0) [[maybe_unused]]
    ssize_t n = write(fd, &byte, 1);
}

// A signal handler may do next to nothing: it writes one byte into the pipe.
void onSignal(int signal) {
  // The write may change errno, which the interrupted code may be about to read after a call of
  // its own.
  const int saved = errno;
  post(static_cast<unsigned char>(signal));
  errno = saved;
}

std::string describe(unsigned char byte) {
  if (byte & kFromWindow) return "the window's close";
  const int signal = byte & ~kFromWindow;
  const char* name = sigabbrev_np(signal);
  return name ? joined("SIG", name) : joined("signal ", std::to_string(signal));
}

// Ends the process at once as `signal` ends it by default. Files the program
// closed are complete; nothing of the program runs any more.
[[noreturn]] void endProcess(int signal, const std::string& why,
                             const std::function<void(int)>& onForced) {
  if (onForced) onForced(signal);
  const std::string line = joined("echovane: ", why, ": ended\n");
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, line.data(), line.size());
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // A signal blocked in this thread would stay pending instead of ending the process.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), signal);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

volatile sig_atomic_t gEarlyQuit = 0;
pthread_t gOpener;
struct sigaction gBeforeEarly[std::size(kSignals)]{};

// The opening thread's wait is the one to interrupt, wherever the signal
// lands.
void onEarlySignal(int signal) {
  const int saved = errno;
  gEarlyQuit = signal;
  if (!pthread_equal(pthread_self(), gOpener)) pthread_kill(gOpener, signal);
  errno = saved;
}

}  // namespace

EarlyQuit::EarlyQuit() {
  gEarlyQuit = 0;
  gOpener = pthread_self();
  struct sigaction action {};
  action.sa_handler = onEarlySignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting open or read returns EINTR
  for (size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i], &action, &gBeforeEarly[i]);
}

EarlyQuit::~EarlyQuit() {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i], &gBeforeEarly[i], nullptr);
}

int EarlyQuit::requested() {
  return gEarlyQuit;
}

struct QuitSignals::State {
  int pipe[2] = {-1, -1};
  struct sigaction old[std::size(kSignals)]{};
  std::thread watcher;
};

QuitSignals::QuitSignals(pc::Machine& machine, std::function<void(int)> onForced)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Without a pipe the handlers stay as they were and gWakeFd stays -1, so the window's close goes
  // to the machine directly.
  if (::pipe(s.pipe) != 0) return;
  // With the pipe full, a handler's write fails at once instead of blocking the thread it
  // interrupted.
  fcntl(s.pipe[1], F_SETFL, O_NONBLOCK);
  gWakeFd.store(s.pipe[1]);
  s.watcher = std::thread([&machine, fd = s.pipe[0], onForced = std::move(onForced)] {
    using Steady = std::chrono::steady_clock;
    unsigned char first = 0;
    Steady::time_point deadline{};
    for (;;) {
      int timeout = -1;
      if (first) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        // Clamped because poll takes a negative timeout as no limit: 40 ms past the deadline gives
        // 0, not -40.
        timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
      }
      pollfd waiting{fd, POLLIN, 0};
      const int ready = poll(&waiting, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        endProcess(first & ~kFromWindow,
                   joined("the program did not end within ", std::to_string(kQuitGraceSeconds),
                          " s of the quit request (", describe(first), ")"),
                   onForced);
      }
      unsigned char byte = 0;
      const ssize_t n = read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;  // the session is over
      if (first)
        endProcess(byte & ~kFromWindow, joined("a second quit request (", describe(byte), ")"),
                   onForced);
      first = byte;
      deadline = Steady::now() + std::chrono::seconds(kQuitGraceSeconds);
      machine.requestQuit();
    }
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &s.old[i]);
}

QuitSignals::~QuitSignals() {
  State& s = *state_;
  if (s.pipe[0] < 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &s.old[i], nullptr);
  gWakeFd.store(-1);
  const char stop = 0;
  [[maybe_unused]] ssize_t n = write(s.pipe[1], &stop, 1);
  // Joined before the pipe is closed, as the watcher still reads from it and may still call the
  // machine, which must outlive this object.
  if (s.watcher.joinable()) s.watcher.join();
  close(s.pipe[0]);
  close(s.pipe[1]);
}

bool requestQuitByWindow() {
  if (gWakeFd.load() < 0) return false;
  // With SIGTERM as 15 the byte is 0x8F; masking off kFromWindow gives 15 back.
  post(static_cast<unsigned char>(kFromWindow | SIGTERM));
  return true;
}

}  // namespace host
