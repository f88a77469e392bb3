#pragma once
// A temporary folder of shell scripts put first on PATH for one test, so the code under test
// starts our stand-ins instead of the real programs (and never reaches the network). The
// session bus is pointed at nothing, so no real desktop service (a portal's dialog, the file
// manager) answers in their place. The stand-ins are /bin/sh scripts: the tests that use them
// are Linux's alone.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include "test_env.h"

class FakePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvelle::testing::make_temp_folder("orvelle-fake");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directory(dir_ / "bin");
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    use_path((dir_ / "bin").string() + ":" + saved_path_);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus) saved_bus_ = bus;
    orvelle::testing::set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
  }
  void TearDown() override {
    use_path(saved_path_);
    if (saved_bus_) {
      orvelle::testing::set_env("DBUS_SESSION_BUS_ADDRESS", *saved_bus_);
    } else {
      orvelle::testing::unset_env("DBUS_SESSION_BUS_ADDRESS");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  static void use_path(const std::string& path) { orvelle::testing::set_env("PATH", orvelle::testing::env_text(path)); }
  // PATH holding only the fake folder: any program we did not fake is "not installed".
  void only_fakes_on_path() { use_path((dir_ / "bin").string()); }

  // Installs an executable script named `name` whose body is run by /bin/sh.
  void fake(const std::string& name, const std::string& body) {
    auto file = dir_ / "bin" / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool wait_for_file(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(dir_ / name)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  std::string path_of(const std::string& name) const { return (dir_ / name).string(); }

  // Shell words that keep running while the test holds them, until release() or the end of
  // the test: a program held so can only have ended early by a kill, and a call that answered
  // meanwhile did not wait for it.
  std::string held() const {
    std::ofstream(dir_ / "hold") << "";
    return "while [ -e '" + path_of("hold") + "' ]; do sleep 0.01; done";
  }
  void release() const { std::filesystem::remove(dir_ / "hold"); }

  std::filesystem::path dir_;
  std::string saved_path_;
  std::optional<std::string> saved_bus_;
};
