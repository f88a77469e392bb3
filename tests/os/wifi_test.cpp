#include "orvelle/os/wifi.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace orvelle::os {
namespace {

// Only meaningful where the interfaces are known: the private namespace has loopback alone.
TEST(Wifi, NoWirelessInterfaceGivesNoName) {
  if (!std::getenv("ORVELLE_IN_NETNS")) GTEST_SKIP() << "runs through scripts/netns-run (platform.wifi_wired_only)";
  EXPECT_EQ(current_wifi_ssid(), std::nullopt);
}

}  // namespace
}  // namespace orvelle::os
