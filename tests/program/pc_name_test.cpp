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
  setenv("ORVELLE_NAME", "", 1);
  EXPECT_EQ(default_pc_name(), "");
  setenv("ORVELLE_NAME", " Den \xff", 1);  // not Unicode: skipped
  EXPECT_EQ(default_pc_name(), "DESK");
  setenv("ORVELLE_NAME", " Den ", 1);
  EXPECT_EQ(default_pc_name(), " Den ");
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
