// The interface list under Windows, in the private network namespace (loopback only).
#include "orvelle/os/interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace orvelle::os {
namespace {

// The IPv6 loopback address ::1, as sixteen bytes with only the last one set.
const IpAddress LOOPBACK_V6 = IpAddress::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

bool is_loopback(const IpAddress& address) {
  // Every IPv4 address whose first byte is 127 counts as loopback, while for IPv6 only ::1 does.
  return address.family == IpFamily::V4 ? address.bytes[0] == 127 : address == LOOPBACK_V6;
}

TEST(Interfaces, ListsUpMulticastInterfacesWithoutLoopbackInAStableOrder) {
  ASSERT_NE(std::getenv("ORVELLE_IN_NETNS"), nullptr) << "run through scripts/netns-run";
  auto found = multicast_interfaces();
  ASSERT_TRUE(found) << found.error().message();
  // These checks apply only if an entry slips through; the namespace should leave none.
  for (std::size_t i = 0; i < found->size(); ++i) {
    const NetworkInterface& entry = (*found)[i];
    EXPECT_NE(entry.index, 0u);
    if (i > 0) {
      // Strictly increasing indices give a stable order with no index repeated.
      EXPECT_LT((*found)[i - 1].index, entry.index);
    }
    EXPECT_FALSE(entry.addresses.empty()) << entry.name;
    EXPECT_TRUE(std::is_sorted(entry.addresses.begin(), entry.addresses.end())) << entry.name;
    for (const InterfaceAddress& address : entry.addresses) {
      EXPECT_FALSE(is_loopback(address.address)) << entry.name << " " << address.address.to_string();
      // The prefix can't be longer than the address: 32 bits for IPv4, 128 for IPv6.
      EXPECT_LE(address.prefix_length, address.address.family == IpFamily::V4 ? 32u : 128u);
      if (address.address.is_v6_link_local()) {
        // A link-local IPv6 address must carry a nonzero scope id.
        EXPECT_NE(address.address.scope_id, 0u);
      }
    }
  }
  // The private namespace has loopback alone, so nothing is left.
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace orvelle::os
