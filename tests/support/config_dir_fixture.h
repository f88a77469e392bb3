#pragma once
// Points ORVELLE_CONFIG_DIR at a fresh temporary folder for one test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvelle-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("ORVELLE_CONFIG_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVELLE_CONFIG_DIR");
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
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
