// A capture device that cannot be opened: the sound library's own account of
// each step stays off standard error, and our one line says it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/session.h"

namespace {

TEST(SoundLibrary, AMissingDeviceIsOneLineOfOurs) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ev_quiet_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // ALSA with a configuration that knows no device at all: left to itself it
  // reports "Unknown PCM default" on standard error before SDL fails.
  const std::string config = (dir / "empty.conf").string();
  std::ofstream(config).flush();
  ::setenv("SDL_AUDIODRIVER", "alsa", 1);
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);

  const std::string captured = (dir / "stderr.txt").string();
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  host::SessionEnvironment env;
  env.windowAllowed = false;
  env.handleSignals = false;
  env.workingDirectory = dir.string();
  const host::SessionResult r = host::runSession(
      {"--headless", "--line-in=device"}, [](pc::Machine&) {}, env);
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);

  EXPECT_EQ(r.status, host::kHostErrorStatus);
  EXPECT_EQ(r.err.rfind("echovane: cannot open capture device (default): ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  std::ostringstream library;
  library << std::ifstream(captured).rdbuf();
  EXPECT_EQ(library.str(), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
