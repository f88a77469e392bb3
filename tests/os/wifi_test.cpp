#include "orvelle/os/wifi.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace orvelle::os {
namespace {

// Run through scripts/netns-run, where loopback is the only interface.
TEST(Wifi, NoWirelessInterfaceGivesNoName) {
  ASSERT_NE(std::getenv("ORVELLE_IN_NETNS"), nullptr) << "run through scripts/netns-run";
  EXPECT_EQ(current_wifi_ssid(), std::nullopt);
}

}  // namespace
}  // namespace orvelle::os
