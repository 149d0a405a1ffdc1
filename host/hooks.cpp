/*
 * Runs an external program for an event, watched by a thread of its own, with a cap on how many
 * run at once. The caller first gets a place from takePlace and then calls start, whose thread
 * feeds the program its input, waits for it, ends it when it overstays and gives the place back.
 * mutex_ guards the count of places and the lists of threads, live and finished. Apart from that,
 * splitWords cuts a command line into program and arguments, and hookProgramProblem tells why a
 * program could not be run.
 */
#include "host/hooks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/joined.h"

extern char** environ;

namespace host {

// An empty answer means that the program can be run. A name with a slash is taken as a path and
// not looked up on PATH.
std::string hookProgramProblem(const std::string& program) {
  // A regular file the process may execute; `denied` is set for one that
  // is there but cannot run.
  auto runnable = [](const std::string& path, bool& denied) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    if (S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0) return true;
    denied = true;
    return false;
  };
  bool denied = false;
  if (program.find('/') != std::string::npos) {
    if (runnable(program, denied)) return "";
    return denied ? "not an executable file" : "no such file";
  }
  // posix_spawnp's own search: PATH, or its default when unset.
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/bin:/usr/bin";
  // Runs up to and including the size, so that an empty last entry counts as the current folder:
  // "/bin:" has size 5, and after /bin the loop goes round once more at 5.
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(at, end - at);
    // A file that cannot run does not end the search, as a later folder may hold one that can;
    // denied only chooses the message.
    if (runnable((folder.empty() ? "." : folder) + "/" + program, denied)) return "";
    at = end + 1;
  }
  return denied ? "not an executable file" : "not found on PATH";
}

namespace {

// How long a hook that overstayed its limit has to end after SIGTERM before
// it is killed.
constexpr std::chrono::milliseconds kTermGrace{2000};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The process's environment with `added` put in place of variables of the
// same names.
std::vector<std::string> environmentWith(const Environment& added) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced =
        std::any_of(added.begin(), added.end(), [&](const auto& v) { return v.first == name; });
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : added) entries.push_back(joined(name, "=", value));
  return entries;
}

// The pointers lead into the strings, so these must outlive the spawn and stay unchanged until
// then. The null marks the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Waits up to `limit` for the child to end; answers its wait status.
std::optional<int> waitFor(pid_t pid, int pidfd, std::chrono::milliseconds limit) {
  // A steady clock, so that setting the system time does not move the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;  // reaped elsewhere: nothing to report
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd >= 0) {
      // The descriptor turns readable when the child ends, which cuts the wait short. The cap
      // keeps the value within an int; a longer limit just goes round again.
      pollfd fd{pidfd, POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    } else {
      // Without process descriptors: look again every 20 ms.
      usleep(20000);
    }
  }
}

// Cut, not rounded: 2590 ms gives 2.5, and 2000 ms gives 2.
std::string seconds(std::chrono::milliseconds ms) {
  const long long whole = ms.count() / 1000, tenths = ms.count() % 1000 / 100;
  return tenths ? joined(std::to_string(whole), ".", std::to_string(tenths))
                : std::to_string(whole);
}

}  // namespace

// Quotes and backslashes work much as in a shell, but nothing is expanded. Quoted parts join what
// they touch: a 'b c'"d" gives two words, a and b cd.
std::optional<std::vector<std::string>> splitWords(std::string_view s, std::string& error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Tested before inWord is set, so a continued line neither starts nor ends a word.
    if (c == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;  // a line continued
      continue;
    }
    // Set before the quotes are read, so that '' gives an empty word and not none.
    inWord = true;
    if (c == '\'') {
      const size_t end = s.find('\'', i + 1);
      if (end == std::string_view::npos) {
        error = "a single quote is not closed";
        return std::nullopt;
      }
      word.append(s.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= s.size()) {
          error = "a double quote is not closed";
          return std::nullopt;
        }
        if (s[i] == '"') break;
        // A backslash escapes these characters, and before a newline both vanish. Before a letter
        // it is kept.
        if (s[i] == '\\' && i + 1 < s.size() && std::strchr("\"\\$`\n", s[i + 1])) {
          if (s[i + 1] != '\n') word += s[i + 1];
          ++i;
        } else {
          word += s[i];
        }
      }
    } else if (c == '\\' && i + 1 < s.size()) {
      word += s[++i];
    } else {
      // A backslash at the very end also lands here and is kept, having nothing to escape.
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) {
    error = "names no program to run";
    return std::nullopt;
  }
  return words;
}

HookRunner::HookRunner(std::vector<std::string> argv, std::chrono::milliseconds timeLimit,
                       std::function<void(const std::string&)> errorLine, bool stdoutToStderr)
    : argv_(std::move(argv)),
      timeLimit_(timeLimit),
      errorLine_(std::move(errorLine)),
      stdoutToStderr_(stdoutToStderr) {}

// A place taken without a start would hold this up for ever. Once waitIdle returns, the threads
// are past their last use of the mutex, so joining them under it cannot deadlock.
HookRunner::~HookRunner() {
  waitIdle();
  std::lock_guard lock(mutex_);
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

bool HookRunner::takePlace(bool mayWait) {
  std::unique_lock lock(mutex_);
  if (!mayWait && taken_ >= kHookPlaces) return false;
  // Returns at once when a place is free, which is sure here without mayWait.
  freed_.wait(lock, [this] { return taken_ < kHookPlaces; });
  ++taken_;
  return true;
}

// The last step of a hook's thread. It cannot join itself, so it leaves its id for the next start
// to do so.
void HookRunner::releasePlace() {
  std::lock_guard lock(mutex_);
  --taken_;
  finished_.push_back(std::this_thread::get_id());
  freed_.notify_all();
}

void HookRunner::waitIdle() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return taken_ == 0; });
}

void HookRunner::start(Environment environment, std::string input, std::string label) {
  // Held until the new thread is in threads_, so that its id cannot reach finished_ before it is
  // listed. The joins below are short, as a thread with its id in finished_ has nothing left to
  // do.
  std::lock_guard lock(mutex_);
  // The threads of hooks that have ended are joined here, so that a long run
  // keeps only those still watching a hook.
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (std::find(finished_.begin(), finished_.end(), it->get_id()) != finished_.end()) {
      it->join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  finished_.clear();
  threads_.emplace_back([this, environment = std::move(environment), input = std::move(input),
                         label = std::move(label)] {
    run(environment, input, label);
    // run returns after a failure too, so a hook that could not start still gives its place back.
    releasePlace();
  });
}

void HookRunner::run(const Environment& environment, const std::string& input,
                     const std::string& label) {
  const std::string what = joined("hook ", argv_[0], " for ", label);
  // Standard input: a pipe that already holds the whole event (far less than
  // a pipe takes), closed behind it, so the hook reads it and then its end.
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    errorLine_(joined(what, ": cannot make its input: ", std::strerror(errno)));
    return;
  }
  [[maybe_unused]] const ssize_t written = write(in[1], input.data(), input.size());
  close(in[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 lacks close-on-exec, so the hook keeps it while the pipe's own ends
  // close.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (stdoutToStderr_) posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // Also shuts descriptors that were opened without close-on-exec, wherever in the process that
  // was.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own, so that an overstaying hook is ended with
  // everything it started; default signals and an empty mask, as a shell
  // would start it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv_;
  std::vector<std::string> env = environmentWith(environment);
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  if (failed != 0) {
    errorLine_(joined(what, ": cannot start: ", std::strerror(failed)));
    return;
  }

  // Negative when the kernel has no such call; waitFor then looks at intervals instead.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  std::optional<int> status = waitFor(pid, pidfd, timeLimit_);
  if (!status) {
    // Group 0 above made the child's pid the id of its group, and the minus sends the signal to
    // that whole group.
    kill(-pid, SIGTERM);
    status = waitFor(pid, pidfd, kTermGrace);
    if (!status) {
      kill(-pid, SIGKILL);
      int s = 0;
      // No limit is needed, since SIGKILL cannot be caught. The wait also reaps the child, which
      // would otherwise stay as a zombie.
      while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
      }
    }
    // An overstay is told as such, whatever status the hook ended with after SIGTERM.
    errorLine_(joined(what, ": still running after ", seconds(timeLimit_), " s; ended"));
  } else if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
    errorLine_(joined(what, ": exited with status ", std::to_string(WEXITSTATUS(*status))));
  } else if (WIFSIGNALED(*status)) {
    const char* name = sigabbrev_np(WTERMSIG(*status));
    errorLine_(joined(what, ": killed by signal ", std::to_string(WTERMSIG(*status)),
                      name ? joined(" (SIG", name, ")") : std::string()));
  }
  if (pidfd >= 0) close(pidfd);
}

}  // namespace host
