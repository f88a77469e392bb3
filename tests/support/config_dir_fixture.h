/*
 * Gives each test its own empty config folder through ORVELLE_CONFIG_DIR, made and set in SetUp,
 * unset and deleted in TearDown; write and read move raw bytes in and out of it by file name.
 */
#pragma once
// Points ORVELLE_CONFIG_DIR at a fresh temporary folder for one test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <system_error>

#include "test_env.h"

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvelle::testing::make_temp_folder("orvelle-config");
    // make_temp_folder returns an empty path after 100 failed tries, and the test stops here
    // rather than run without a folder.
    ASSERT_FALSE(dir_.empty());
    orvelle::testing::set_env("ORVELLE_CONFIG_DIR", orvelle::testing::env_text(dir_));
  }
  void TearDown() override {
    orvelle::testing::unset_env("ORVELLE_CONFIG_DIR");
    std::error_code ignored;
    // Owner rights go back on the folder first, so remove_all can still empty it if a test took
    // them away; failures of both steps are ignored.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path dir_;
};
