#include "orvelle/program/pc_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace orvelle::program {
namespace {

// The kernel's own record of the name, read apart from the program's facility.
std::string kernel_host_name() {
  std::ifstream file("/proc/sys/kernel/hostname");
  std::string name;
  std::getline(file, name);
  return name;
}

TEST(DefaultPcName, TakesTheFirstVariableThatIsSetElseTheComputersName) {
  unsetenv("ORVELLE_NAME");
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
  ASSERT_FALSE(kernel_host_name().empty());
  EXPECT_EQ(default_pc_name(), kernel_host_name()) << "shells and desktops export no HOSTNAME";
  setenv("HOSTNAME", "box", 1);
  EXPECT_EQ(default_pc_name(), "box");
  setenv("COMPUTERNAME", "DESK", 1);
  EXPECT_EQ(default_pc_name(), "DESK");
  // The environment's name is cleaned as a typed one is; one that leaves nothing is passed over.
  const std::pair<std::string, std::string> cases[] = {
      {" Den ", "Den"},
      {"Den\nPC", "DenPC"},                     // one line on the waiting screen
      {std::string(10'000, 'x'), std::string(63, 'x')},  // one DNS label
      {"", "DESK"},
      {" \t ", "DESK"},
      {"\n", "DESK"},
      {" Den \xff", "DESK"},                   // not Unicode
  };
  for (const auto& [value, name] : cases) {
    setenv("ORVELLE_NAME", value.c_str(), 1);
    EXPECT_EQ(default_pc_name(), name) << value.substr(0, 40);
  }
  unsetenv("ORVELLE_NAME");
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
}

TEST(EffectivePcName, ComesFromTheSettingUnlessItIsBlank) {
  setenv("ORVELLE_NAME", "Den", 1);
  Settings settings;
  EXPECT_EQ(effective_pc_name(settings), "Den");
  settings.pc_name = "  B\u00fcro  ";
  EXPECT_EQ(effective_pc_name(settings), "  B\u00fcro  ");  // used as stored
  settings.pc_name = " \t\u3000 ";
  EXPECT_EQ(effective_pc_name(settings), "Den");
  settings.pc_name = "";
  EXPECT_EQ(effective_pc_name(settings), "Den");
  unsetenv("ORVELLE_NAME");
}

}  // namespace
}  // namespace orvelle::program
