#include "orvelle/program/pc_name.h"

#include <gtest/gtest.h>

#include <fstream>

#include "orvelle/os/env.h"
#include "test_env.h"

namespace orvelle::program {
namespace {

// The system's own record of the name, read apart from the program's variables: the kernel's on
// Linux, the computer name on Windows.
std::string system_host_name() {
#ifdef _WIN32
  return os::computer_name().value_or("");
#else
  std::ifstream file("/proc/sys/kernel/hostname");
  std::string name;
  std::getline(file, name);
  return name;
#endif
}

TEST(DefaultPcName, TakesTheFirstVariableThatIsSetElseTheComputersName) {
  orvelle::testing::unset_env("ORVELLE_NAME");
  orvelle::testing::unset_env("COMPUTERNAME");
  orvelle::testing::unset_env("HOSTNAME");
  ASSERT_FALSE(system_host_name().empty());
  EXPECT_EQ(default_pc_name(), system_host_name()) << "shells and desktops export no HOSTNAME";
  orvelle::testing::set_env("HOSTNAME", "box");
  EXPECT_EQ(default_pc_name(), "box");
  orvelle::testing::set_env("COMPUTERNAME", "DESK");
  EXPECT_EQ(default_pc_name(), "DESK");
  // The environment's name is cleaned as a typed one is; one that leaves nothing is passed over.
  const std::pair<std::string, std::string> cases[] = {
      {" Den ", "Den"},
      {"Den\nPC", "DenPC"},                     // one line on the waiting screen
      {std::string(10'000, 'x'), std::string(63, 'x')},  // one DNS label
      {"", "DESK"},
      {" \t ", "DESK"},
      {"\n", "DESK"},
#ifndef _WIN32
      // Windows keeps the environment as UTF-16, where text that is not Unicode cannot be set.
      {" Den \xff", "DESK"},  // not Unicode
#endif
  };
  for (const auto& [value, name] : cases) {
    orvelle::testing::set_env("ORVELLE_NAME", value);
    EXPECT_EQ(default_pc_name(), name) << value.substr(0, 40);
  }
  orvelle::testing::unset_env("ORVELLE_NAME");
  orvelle::testing::unset_env("COMPUTERNAME");
  orvelle::testing::unset_env("HOSTNAME");
}

TEST(EffectivePcName, ComesFromTheSettingUnlessItIsBlank) {
  orvelle::testing::set_env("ORVELLE_NAME", "Den");
  Settings settings;
  EXPECT_EQ(effective_pc_name(settings), "Den");
  settings.pc_name = "  B\u00fcro  ";
  EXPECT_EQ(effective_pc_name(settings), "  B\u00fcro  ");  // used as stored
  settings.pc_name = " \t\u3000 ";
  EXPECT_EQ(effective_pc_name(settings), "Den");
  settings.pc_name = "";
  EXPECT_EQ(effective_pc_name(settings), "Den");
  orvelle::testing::unset_env("ORVELLE_NAME");
}

}  // namespace
}  // namespace orvelle::program
