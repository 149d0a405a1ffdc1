// Tests that run the build's executables (EV_BUILD_DIR names its folder) in a
// working folder of their own, made afresh for each test and removed after it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

class BuildFolderTest : public ::testing::Test {
 protected:
  // `prefix` starts the name of each test's folder in the temporary folder.
  explicit BuildFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    const char* build = std::getenv("EV_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "EV_BUILD_DIR names the build folder";
    build_ = build;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + std::to_string(getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Starts `program` (a path, or an executable of the build) in the test's
  // folder, its standard input empty and its standard output and error into
  // TAG.out and TAG.err there.
  pid_t start(const std::string& program, const std::vector<std::string>& args,
              const std::string& tag) {
    const std::string path =
        program.find('/') == std::string::npos && std::filesystem::exists(build_ / program)
            ? (build_ / program).string()
            : program;
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = (dir_ / (tag + ".out")).string();
    const std::string err = (dir_ / (tag + ".err")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << path;
    return child;
  }
  // The exit status, or 128 + the signal.
  static int wait(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path build_;  // the build folder
  std::filesystem::path dir_;    // this test's working folder

 private:
  std::string prefix_;
};
