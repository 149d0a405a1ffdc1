// Tests that run the build's executables (EV_BUILD_DIR names its folder) in a
// working folder of their own, made afresh for each test and removed after it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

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

  std::filesystem::path build_;  // the build folder
  std::filesystem::path dir_;    // this test's working folder

 private:
  std::string prefix_;
};
