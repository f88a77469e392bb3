#pragma once
// The wireless network this PC is on.
#include <optional>
#include <string>

namespace orvelle::os {

// The network name (SSID) of the first wireless interface that is associated, as the raw
// bytes the radio reports (at most 32, not necessarily UTF-8); none without one. Never fails.
std::optional<std::string> current_wifi_ssid();

}  // namespace orvelle::os
